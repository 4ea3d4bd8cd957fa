/*
 * Checks the locking primitives for their return values, their timeouts and their behaviour
 * between threads. Single-threaded calls with short or zero timeouts show which requests are
 * refused. Short-lived threads, joined before their result is read, show whether a hold belongs to
 * a thread. The load tests let several threads compete and then look for lost updates or
 * overlapping holders.
 */
#include "tablestore/base/SyncObjects.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sync_objects_test {

// The new value comes before the expected one, and the old value is returned either way. A caller
// learns of success by comparing: 5 is not the expected 4, so nothing was stored, but it matches
// the expected 5 and 9 is stored.
TEST(SyncObjectsTest, InterlockedWordOperations) {
  std::atomic<std::int32_t> word{5};
  EXPECT_EQ(InterlockedCompareExchange(word, 9, 4), 5);  // no match: unchanged
  EXPECT_EQ(word.load(), 5);
  EXPECT_EQ(InterlockedCompareExchange(word, 9, 5), 5);
  EXPECT_EQ(word.load(), 9);
  EXPECT_EQ(InterlockedIncrement(word), 10);
  EXPECT_EQ(InterlockedDecrement(word), 9);
}

// Each Enter needs its own Leave, so after two entries the section is still held after the first
// Leave. A Leave by another thread is refused and does not use up an entry.
TEST(SyncObjectsTest, CriticalSectionIsReentrantAndRefusesForeignLeaves) {
  TVersoCriticalSection section;
  EXPECT_FALSE(section.Leave());  // never entered
  section.Enter();
  section.Enter();
  // Starts as the wrong answer, so the check passes only if the thread really stored a refusal.
  bool foreignLeave = true;
  std::thread([&] { foreignLeave = section.Leave(); }).join();
  EXPECT_FALSE(foreignLeave);
  EXPECT_TRUE(section.HeldByCurrentThread());
  EXPECT_TRUE(section.Leave());
  EXPECT_TRUE(section.HeldByCurrentThread());
  EXPECT_TRUE(section.Leave());
  EXPECT_FALSE(section.HeldByCurrentThread());
  EXPECT_FALSE(section.Leave());
}

TEST(SyncObjectsTest, CriticalSectionExcludesOtherThreads) {
  TVersoCriticalSection section;
  // A plain long: without exclusion, increments from the two threads could be lost and the sum
  // would fall short of 40000. The nested guard also needs the section to be reentrant.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      TVersoCriticalSectionGuard guard(section);
      TVersoCriticalSectionGuard nested(section);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SyncObjectsTest, EventResetsAutomatically) {
  TVersoEvent event;
  EXPECT_EQ(event.WaitFor(0), WaitTimedOut);
  event.Signal();
  event.Signal();  // signals do not count up
  EXPECT_EQ(event.WaitFor(0), WaitSignaled);
  EXPECT_EQ(event.WaitFor(0), WaitTimedOut);
  // The signal may come before or after the wait begins. The event keeps it until a wait takes it,
  // so both orders end well.
  std::thread signaller([&] { event.Signal(); });
  EXPECT_EQ(event.WaitFor(-1), WaitSignaled);
  signaller.join();
}

// Starts at 1 with a maximum of 2. Two releases bring the drained count from 0 to 2, the third is
// refused, and exactly two waits then succeed.
TEST(SyncObjectsTest, SemaphoreCountsAndRefusesAReleaseAboveItsMaximum) {
  TVersoSemaphore semaphore(1, 2);
  EXPECT_EQ(semaphore.WaitFor(0), WaitSignaled);
  EXPECT_EQ(semaphore.WaitFor(0), WaitTimedOut);
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());
  EXPECT_EQ(semaphore.WaitFor(0), WaitSignaled);
  EXPECT_EQ(semaphore.WaitFor(0), WaitSignaled);
  EXPECT_EQ(semaphore.WaitFor(0), WaitTimedOut);
  // A start above the maximum and a maximum of 0 are both rejected by the constructor.
  EXPECT_THROW(TVersoSemaphore(3, 2), Exception);
  EXPECT_THROW(TVersoSemaphore(0, 0), Exception);
}

// Both readers enter on threads that have ended by the time the writer tries, yet their holds
// remain. The writer gets in only after the second LeaveRead.
TEST(SyncObjectsTest, ReadersShareAndExcludeAWriter) {
  TVersoReadWriteLock lock;
  bool firstRead = false, secondRead = false;
  std::thread([&] { firstRead = lock.EnterRead(-1); }).join();
  std::thread([&] { secondRead = lock.EnterRead(-1); }).join();
  EXPECT_TRUE(firstRead);
  EXPECT_TRUE(secondRead);
  EXPECT_FALSE(lock.EnterWrite(10));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.EnterWrite(10));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(10));
  EXPECT_TRUE(lock.LeaveWrite());
}

// Neither kind of hold is tied to its thread, unlike that of the critical section: a read or write
// hold may be given up by a thread that never took it.
TEST(SyncObjectsTest, TheLastReaderReleasesWhateverItsThread) {
  TVersoReadWriteLock lock;
  std::thread([&] { EXPECT_TRUE(lock.EnterRead(-1)); }).join();
  bool leftElsewhere = false;
  std::thread([&] { leftElsewhere = lock.LeaveRead(); }).join();
  EXPECT_TRUE(leftElsewhere);
  EXPECT_TRUE(lock.EnterWrite(0));
  bool writerReleasedElsewhere = false;
  std::thread([&] { writerReleasedElsewhere = lock.LeaveWrite(); }).join();
  EXPECT_TRUE(writerReleasedElsewhere);
  EXPECT_TRUE(lock.EnterRead(0));
  EXPECT_TRUE(lock.LeaveRead());
}

TEST(SyncObjectsTest, AWriterExcludesEverybodyAndIsNotReentrant) {
  TVersoReadWriteLock lock;
  ASSERT_TRUE(lock.EnterWrite(-1));
  EXPECT_FALSE(lock.EnterWrite(10));
  bool readerGotIn = true;
  std::thread([&] { readerGotIn = lock.EnterRead(10); }).join();
  EXPECT_FALSE(readerGotIn);
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_TRUE(lock.EnterRead(0));  // the failed reader left no trace
  EXPECT_TRUE(lock.LeaveRead());
}

// Each refused release is followed by calls that would go wrong if it had altered the state.
TEST(SyncObjectsTest, UnbalancedReleasesFailAndChangeNothing) {
  TVersoReadWriteLock lock;
  EXPECT_FALSE(lock.LeaveRead());
  EXPECT_FALSE(lock.LeaveWrite());
  ASSERT_TRUE(lock.EnterRead(-1));
  EXPECT_FALSE(lock.LeaveWrite());  // the readers' hold is not a writer's
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.LeaveRead());
  ASSERT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_FALSE(lock.LeaveWrite());
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(SyncObjectsTest, ReadersAndWritersUnderLoadNeverMeet) {
  TVersoReadWriteLock lock;
  std::atomic<int> readersInside{0}, writersInside{0}, violations{0};
  auto reader = [&] {
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(lock.EnterRead(-1));
      // Each side counts itself in before it looks at the other counter. If both looked first, a
      // reader and a writer could each miss the other.
      ++readersInside;
      if (writersInside.load() != 0) ++violations;
      --readersInside;
      ASSERT_TRUE(lock.LeaveRead());
    }
  };
  auto writer = [&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(lock.EnterWrite(-1));
      if (++writersInside != 1 || readersInside.load() != 0) ++violations;
      --writersInside;
      ASSERT_TRUE(lock.LeaveWrite());
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(reader);
  threads.emplace_back(reader);
  threads.emplace_back(writer);
  threads.emplace_back(writer);
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
}

// Value is the number of readers, -1 while a writer holds the lock, and 0 when it is free. A
// release that does not match the current state leaves it unchanged.
TEST(SyncObjectsTest, SpinLock) {
  TVersoReadWriteSpinLock spin;
  spin.EndRead();  // releasing a free lock changes nothing
  EXPECT_EQ(spin.Value(), 0);
  EXPECT_FALSE(spin.EndWrite());
  EXPECT_TRUE(spin.BeginRead());
  EXPECT_TRUE(spin.BeginRead());
  EXPECT_EQ(spin.Value(), 2);
  EXPECT_FALSE(spin.BeginWrite(0));
  spin.EndRead();
  spin.EndRead();
  EXPECT_TRUE(spin.BeginWrite());
  EXPECT_EQ(spin.Value(), -1);
  bool readerGotIn = true;
  std::thread([&] { readerGotIn = spin.BeginRead(50); }).join();
  EXPECT_FALSE(readerGotIn);
  spin.EndRead();  // a reader's release does not free a writer's hold
  EXPECT_EQ(spin.Value(), -1);
  EXPECT_TRUE(spin.EndWrite());
  EXPECT_EQ(spin.Value(), 0);
}

TEST(SyncObjectsTest, SpinLockUnderLoad) {
  TVersoReadWriteSpinLock spin;
  // Only the write hold protects this plain counter, so a sum below 40000 means that two writers
  // were inside together.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ASSERT_TRUE(spin.BeginWrite());
      ++counter;
      ASSERT_TRUE(spin.EndWrite());
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace sync_objects_test
