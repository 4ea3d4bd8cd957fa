// Engine threads; see Threads.h.
#include "tablestore/base/Threads.h"

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/ObjectLists.h"

#include "platform/rtl/Exceptions.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void RaiseThreadError(int error) {
  throw Exception("Thread error: " + SysErrorText(error) + " (" + std::to_string(error) + ")");
}

// Nice values for the seven thread priorities, tpIdle to tpTimeCritical.
int NiceValueOf(TVersoThreadPriority priority) {
  switch (priority) {
    case TVersoThreadPriority::tpIdle: return 19;
    case TVersoThreadPriority::tpLowest: return 10;
    case TVersoThreadPriority::tpLower: return 5;
    case TVersoThreadPriority::tpNormal: return 0;
    case TVersoThreadPriority::tpHigher: return -5;
    case TVersoThreadPriority::tpHighest: return -10;
    case TVersoThreadPriority::tpTimeCritical: return -20;
  }
  return 0;
}

}  // namespace

// --- Thread --------------------------------------------------------------------

TVersoThread::TVersoThread(TVersoThreadPriority APriority) : FPriority(APriority) {}

TVersoThread::~TVersoThread() {
  ShutDown();
  if (FThread.joinable()) {
    if (IsCurrentThread())
      FThread.detach();
    else
      FThread.join();
  }
}

// The system thread starts held back: it only reports its id, then waits
// until the priority is applied and Start lets it go.
void TVersoThread::Start() {
  if (FStarted) return;
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    // Raised again as the engine's thread error.
    RaiseThreadError(e.code().value());
  }
  FIdKnown.WaitFor(-1);
  FStarted = true;
  {
    const TScopeFail stop(
        [this] {
          Terminate();
          FResume.Signal();
          FThread.join();
        },
        "TVersoThread::Start");
    ApplyPriority();
  }
  FResume.Signal();
}

void TVersoThread::Run() {
  FThreadID.store(static_cast<std::uint32_t>(gettid()));
  FIdKnown.Signal();
  FResume.WaitFor(-1);
  if (!FTerminated.load()) {
    try {
      Execute();
    } catch (...) {
      // Kept for the owner, who finds it in the thread after waiting for it.
      FFatalException = std::current_exception();
    }
  }
  const bool freeIt = FFreeOnTerminate.load();
  try {
    DoTerminate();
  } catch (...) {
    // The thread ends all the same; its end handler's failure has nobody else to go to.
    LogCaught(TLogLevel::Warning, "TVersoThread::Run", "Abschluss des Threads fehlgeschlagen");
  }
  FFinished.store(true);
  if (freeIt) {
    FThread.detach();
    delete this;
  }
}

void TVersoThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

bool TVersoThread::IsCurrentThread() const {
  return FStarted && FThreadID.load() == static_cast<std::uint32_t>(gettid());
}

std::int32_t TVersoThread::WaitFor() {
  if (IsCurrentThread()) RaiseThreadError(EDEADLK);
  std::lock_guard guard(FJoinMutex);
  if (FThread.joinable()) FThread.join();
  return FReturnValue.load();
}

void TVersoThread::ShutDown() {
  if (!FStarted || FFinished.load() || IsCurrentThread()) return;
  Terminate();
  WaitFor();
}

void TVersoThread::SetPriority(TVersoThreadPriority Value) {
  FPriority = Value;
  if (FStarted && !FFinished.load()) ApplyPriority();
}

void TVersoThread::ApplyPriority() {
  const id_t tid = FThreadID.load();
  if (setpriority(PRIO_PROCESS, tid, NiceValueOf(FPriority)) == 0) return;
  if (errno == EACCES || errno == EPERM || errno == ESRCH) return;
  RaiseThreadError(errno);
}

// --- Timer thread ----------------------------------------------------------------

TVersoTimerThread::TVersoTimerThread(TVersoThreadTimer* ATimer, std::int32_t IntervalToUse)
    : TVersoThread(TVersoThreadPriority::tpLower), FTimer(ATimer), FInterval(IntervalToUse) {}

TVersoTimerThread::~TVersoTimerThread() {
  Stop();
  ShutDown();
}

TVersoTimerThread* TVersoTimerThread::Create(TVersoThreadTimer* ATimer,
                                             std::int32_t IntervalToUse) {
  return CreateVersoThread<TVersoTimerThread>(ATimer, IntervalToUse);
}

void TVersoTimerThread::Stop() {
  Terminate();
  FEvent.Signal();
}

// The handler is called through a copy, so that it may replace the timer's
// handler (or stop the timer) while it runs.
void TVersoTimerThread::Execute() {
  while (!Terminated()) {
    const int result = FEvent.WaitFor(FInterval);
    if (Terminated()) return;
    if (result == WaitSignaled || result == WaitFailed) {
      Terminate();
      return;
    }
    if (result == WaitTimedOut) {
      const TNotifyEvent handler = FTimer->FOnTimer;
      if (handler) handler(FTimer);
    }
  }
}

// --- Thread timer ----------------------------------------------------------------

TVersoThreadTimer::~TVersoThreadTimer() {
  FEnabled = false;
  StopThread();
}

std::uint32_t TVersoThreadTimer::TimerThreadID() const {
  return FThread != nullptr ? FThread->ThreadID() : 0;
}

void TVersoThreadTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  StopThread();
  FEnabled = Value;
  StartThreadIfDue();
}

void TVersoThreadTimer::SetInterval(std::int32_t Value) {
  if (Value == FInterval) return;
  StopThread();
  FInterval = Value;
  StartThreadIfDue();
}

void TVersoThreadTimer::SetOnTimer(TNotifyEvent Value) {
  StopThread();
  FOnTimer = std::move(Value);
  StartThreadIfDue();
}

// Called from the handler itself, the timer thread cannot wait for its own
// end: it is told to stop and frees itself once the handler has returned.
void TVersoThreadTimer::StopThread() {
  TVersoTimerThread* thread = FThread;
  if (thread == nullptr) return;
  FThread = nullptr;
  if (thread->IsCurrentThread()) {
    thread->SetFreeOnTerminate(true);
    thread->Stop();
    return;
  }
  thread->Stop();
  thread->WaitFor();
  delete thread;
}

// FThread is set before the thread runs, so that a handler that stops the
// timer at its first tick finds its own thread.
void TVersoThreadTimer::StartThreadIfDue() {
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  FThread = new TVersoTimerThread(this, FInterval);
  const TScopeFail discard([this] { FreeObjectAndNil(FThread); }, "TVersoThreadTimer::StartThreadIfDue");
  FThread->Start();
}

// --- Thread stack ----------------------------------------------------------------

TVersoThreadStack::TVersoThreadStack() : FStack(new TVersoObjectStack) {}

TVersoThreadStack::~TVersoThreadStack() {
  Clear();
  delete FStack;
}

void TVersoThreadStack::Push(TVersoThread* Thread) {
  TVersoCriticalSectionGuard guard(FSection);
  FStack->Push(Thread);
}

TVersoThread* TVersoThreadStack::Pop() {
  TVersoCriticalSectionGuard guard(FSection);
  return static_cast<TVersoThread*>(FStack->Pop());
}

std::int32_t TVersoThreadStack::Count() {
  TVersoCriticalSectionGuard guard(FSection);
  return FStack->Count();
}

void TVersoThreadStack::Clear() {
  TVersoCriticalSectionGuard guard(FSection);
  while (FStack->Count() > 0) {
    auto* thread = static_cast<TVersoThread*>(FStack->Pop());
    if (thread == nullptr) continue;
    thread->SetFreeOnTerminate(false);
    thread->Terminate();
    try {
      thread->WaitFor();
    } catch (...) {
      // The stack is emptied all the same; the thread is freed below.
      LogCaught(TLogLevel::Warning, "TVersoThreadStack::Clear", "Warten auf einen Thread fehlgeschlagen");
    }
    delete thread;
  }
}
