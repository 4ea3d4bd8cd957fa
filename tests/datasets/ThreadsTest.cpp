/*
 * Takes threads, the thread stack and the thread timer through their life cycles with small thread
 * classes that each show one behaviour of Execute. Objects made with new stay idle until Start,
 * while those from CreateVersoThread run without a further call. Events with a bounded wait tell
 * the test how far another thread has got, and counters raised in destructors prove that an object
 * was freed. Results left in members are read after WaitFor, when the thread has finished writing
 * them.
 */
#include "tablestore/base/Threads.h"

#include "tablestore/base/OSWrappers.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace threads_test {

namespace {

// Generous bound for "this must happen"; only a hang would reach it.
constexpr std::int32_t Eventually = 20000;

// Leaves two traces of a run, the flag and the return value, so that a skipped Execute shows up as
// false and 0.
class ReturnsSeven : public TVersoThread {
public:
  explicit ReturnsSeven(TVersoThreadPriority p = TVersoThreadPriority::tpNormal) : TVersoThread(p) {}
  // ShutDown has to be called in the most derived destructor. Once that has ended, the members of
  // this class are gone and virtual calls no longer reach its Execute, so a thread still running
  // would work on a dead object.
  ~ReturnsSeven() override { ShutDown(); }
  bool Ran = false;

protected:
  void Execute() override {
    Ran = true;
    SetReturnValue(7);
  }
};

class RunsUntilTerminated : public TVersoThread {
public:
  explicit RunsUntilTerminated(int* freed = nullptr)
      : TVersoThread(TVersoThreadPriority::tpNormal), FFreed(freed) {}
  ~RunsUntilTerminated() override {
    ShutDown();
    // Counted after ShutDown and on the thread that deletes the object, so a plain int is enough.
    if (FFreed != nullptr) ++*FFreed;
  }
  TVersoEvent Running;

protected:
  void Execute() override {
    // Signalled before the loop, so a test can be sure that Execute has begun. Without it the
    // delete might come before Execute and test a thread that did not run.
    Running.Signal();
    while (!Terminated()) YieldThread();
  }

private:
  int* FFreed;
};

class Throws : public TVersoThread {
public:
  Throws() : TVersoThread(TVersoThreadPriority::tpNormal) {}
  ~Throws() override { ShutDown(); }

protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

class WaitsForItself : public TVersoThread {
public:
  WaitsForItself() : TVersoThread(TVersoThreadPriority::tpNormal) {}
  ~WaitsForItself() override { ShutDown(); }
  std::string Error;

protected:
  void Execute() override {
    try {
      // If the wait were not refused, the thread would block on its own end for ever. The error is
      // caught here and kept as text, so that it isn't recorded as the thread's fatal exception.
      WaitFor();
    } catch (const Exception& e) {
      Error = e.Message();
    }
  }
};

class FreesItself : public TVersoThread {
public:
  explicit FreesItself(TVersoEvent& gone) : TVersoThread(TVersoThreadPriority::tpLowest), FGone(gone) {
    SetFreeOnTerminate(true);
  }
  // The destructor is the one place that can report the end, as nobody else may touch the object
  // by then. The event is held by reference and must outlive the thread.
  ~FreesItself() override { FGone.Signal(); }

protected:
  void Execute() override {}

private:
  TVersoEvent& FGone;
};

}  // namespace

TEST(ThreadsTest, ExecuteRunsAfterStartAndOnTerminateOnTheThread) {
  auto* thread = new ReturnsSeven;
  std::uint32_t terminatedOn = 0;
  // The handler has run by the time WaitFor returns, so terminatedOn can be read afterwards
  // without a lock.
  thread->OnTerminate = [&](TObject* sender) {
    EXPECT_EQ(sender, thread);
    terminatedOn = CurrentThreadID();
  };
  EXPECT_FALSE(thread->Started());
  thread->Start();
  EXPECT_EQ(thread->WaitFor(), 7);
  EXPECT_TRUE(thread->Ran);
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(terminatedOn, thread->ThreadID());
  EXPECT_NE(terminatedOn, CurrentThreadID());
  EXPECT_EQ(thread->WaitFor(), 7);  // a second wait returns at once
  delete thread;
}

// Terminate before Start skips Execute, yet the thread still counts as finished and WaitFor
// returns 0 instead of hanging.
TEST(ThreadsTest, ATerminatedThreadNeverExecutes) {
  auto* thread = new ReturnsSeven;
  thread->Terminate();
  thread->Start();
  EXPECT_EQ(thread->WaitFor(), 0);
  EXPECT_FALSE(thread->Ran);
  EXPECT_TRUE(thread->Finished());
  delete thread;
}

TEST(ThreadsTest, AnExceptionFromExecuteIsKept) {
  Throws* thread = CreateVersoThread<Throws>();
  // WaitFor returns normally although Execute threw; the exception has to be fetched from
  // FatalException.
  thread->WaitFor();
  EXPECT_TRUE(thread->Finished());
  ASSERT_TRUE(thread->FatalException());
  EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
  delete thread;
}

TEST(ThreadsTest, WaitingForItselfRaisesTheThreadError) {
  WaitsForItself* thread = CreateVersoThread<WaitsForItself>();
  thread->WaitFor();
  // rfind with start 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(thread->Error.rfind("Thread error: ", 0), 0u) << thread->Error;
  // 35 is the Linux number of this error; other systems number it differently.
  EXPECT_NE(thread->Error.find("(35)"), std::string::npos) << thread->Error;  // EDEADLK
  delete thread;
}

TEST(ThreadsTest, FreeingARunningThreadTerminatesAndWaits) {
  int freed = 0;
  RunsUntilTerminated* thread = CreateVersoThread<RunsUntilTerminated>(&freed);
  ASSERT_EQ(thread->Running.WaitFor(Eventually), WaitSignaled);
  thread->SetPriority(TVersoThreadPriority::tpLower);
  EXPECT_EQ(thread->Priority(), TVersoThreadPriority::tpLower);
  // There is no Terminate call before this: the destructor's ShutDown must both ask the loop to
  // end and wait for it.
  delete thread;
  EXPECT_EQ(freed, 1);
}

TEST(ThreadsTest, AThreadCanFreeItself) {
  TVersoEvent gone;
  // The returned pointer is dropped on purpose, since the object may already be gone when the call
  // returns.
  CreateVersoThread<FreesItself>(gone);
  EXPECT_EQ(gone.WaitFor(Eventually), WaitSignaled);
}

TEST(ThreadsTest, ThreadStackClearEndsAndFreesItsThreads) {
  int freed = 0;
  TVersoThreadStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  for (int i = 0; i < 3; ++i) stack.Push(CreateVersoThread<RunsUntilTerminated>(&freed));
  EXPECT_EQ(stack.Count(), 3);
  // A popped thread belongs to the caller. Deleting it brings the count to 1, and Clear frees the
  // remaining two, which makes 3.
  TVersoThread* taken = stack.Pop();
  delete taken;
  EXPECT_EQ(freed, 1);
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_EQ(freed, 3);
}

// The timer has a thread only while it is enabled, has a handler and has an interval other than 0.
// The steps take these conditions away or supply them one at a time.
TEST(ThreadTimerTest, NoThreadWithoutIntervalOrHandler) {
  TVersoThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Running());  // no handler
  timer.SetOnTimer([](TObject*) {});
  EXPECT_TRUE(timer.Running());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(1000);
  EXPECT_TRUE(timer.Running());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
}

TEST(ThreadTimerTest, RestartsOnlyOnChanges) {
  TVersoThreadTimer timer;
  timer.SetOnTimer([](TObject*) {});
  timer.SetEnabled(true);
  const std::uint32_t first = timer.TimerThreadID();
  ASSERT_NE(first, 0u);
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.TimerThreadID(), first);
  // Setting a handler counts as a change even if the new one does the same, so the timer gets a
  // new thread, whereas setting the same interval or state again keeps the old one.
  timer.SetOnTimer([](TObject*) {});
  EXPECT_NE(timer.TimerThreadID(), first);
}

TEST(ThreadTimerTest, FiresOnItsOwnThreadUntilDisabledFromTheHandler) {
  TVersoThreadTimer timer;
  TVersoEvent done;
  int ticks = 0;
  std::uint32_t firedOn = 0;
  timer.SetInterval(2);
  timer.SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    firedOn = CurrentThreadID();
    if (++ticks == 3) {
      timer.SetEnabled(false);  // stops its own thread without waiting for itself
      // Signalled last, so that the test thread reads ticks, firedOn and the disabled state only
      // after they have been written.
      done.Signal();
    }
  });
  timer.SetEnabled(true);
  ASSERT_EQ(done.WaitFor(Eventually), WaitSignaled);
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(ticks, 3);
  EXPECT_NE(firedOn, CurrentThreadID());
}

}  // namespace threads_test
