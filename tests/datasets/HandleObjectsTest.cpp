/*
 * Checks a table that gives objects small integer handles from 1 upwards, finds and walks them by
 * handle, and can guard each handle with a lock. An object stores its own handle, with 0 for none,
 * and the table has to keep that number and its slot in step. The constructor takes the capacity
 * and whether object locks are available. A table deletes the objects it still holds when it is
 * destroyed, so tests with objects on the stack take them out first.
 */
#include "tablestore/base/HandleObjects.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace handle_objects_test {

namespace {

// Counts its own destruction through a pointer, so a test can see deletions made by the table.
// Null means nobody is counting.
struct Item : TVersoHandleObject {
  explicit Item(int* freed = nullptr) : FFreed(freed) {}
  ~Item() override {
    if (FFreed != nullptr) ++*FFreed;
  }
  int* FFreed;
};

}  // namespace

TEST(HandleObjectsTest, HandlesRunOutAtTheMaximumAndFreedOnesComeBackFirst) {
  std::vector<std::unique_ptr<Item>> items;
  TVersoHandleObjects table(64, false);
  for (int i = 1; i <= 64; ++i) {
    items.push_back(std::make_unique<Item>());
    table.AddObject(items.back().get(), false);
    EXPECT_EQ(items.back()->Handle(), i);
  }
  Item extra;
  try {
    table.AddObject(&extra, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Handle objects container capacity (64) exceeded");
  }
  EXPECT_EQ(extra.Handle(), 0);

  // items[2] has handle 3, because handles start at 1. The full table then gives 3 to the next
  // object.
  EXPECT_TRUE(table.RemoveObject(items[2].get(), false));
  EXPECT_EQ(items[2]->Handle(), 0);
  EXPECT_FALSE(table.ObjectExists(3));
  table.AddObject(&extra, false);
  EXPECT_EQ(extra.Handle(), 3);
  for (auto& item : items) table.RemoveObject(item.get(), false);
  table.RemoveObject(&extra, false);
}

TEST(HandleObjectsTest, RemovingAnObjectWithoutHandleChangesNothing) {
  TVersoHandleObjects table(16, false);
  Item registered, loose;
  table.AddObject(&registered, false);
  EXPECT_FALSE(table.RemoveObject(&loose, false));
  EXPECT_EQ(table.FindObject(1), &registered);
  // The number matches a used slot, but the slot holds another object. Removal has to compare the
  // object too; it refuses and resets the stale handle to 0.
  loose.SetHandle(1);  // a stale handle does not remove another object
  EXPECT_FALSE(table.RemoveObject(&loose, false));
  EXPECT_EQ(loose.Handle(), 0);
  EXPECT_EQ(table.FindObject(1), &registered);
  table.RemoveObject(&registered, false);
}

TEST(HandleObjectsTest, LookupIterationAndReRegistration) {
  TVersoHandleObjects table(32, false);
  Item a, b, c;
  table.AddObject(&a, false);
  table.AddObject(&b, false);
  table.AddObject(&c, false);
  // Empties the slot but leaves handle 2 in the object, unlike RemoveObject, so SetObject can
  // later put it back in the same place.
  table.ClearObject(&b);
  EXPECT_EQ(b.Handle(), 2);
  EXPECT_FALSE(table.ObjectExists(2));
  EXPECT_EQ(table.FindObject(2), nullptr);
  EXPECT_EQ(table.FindObject(0), nullptr);
  EXPECT_EQ(table.FindObject(33), nullptr);

  std::vector<std::int32_t> seen;
  std::int32_t handle = 0;
  TVersoHandleObject* object = nullptr;
  while (table.NextObject(handle, object)) seen.push_back(handle);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(object, nullptr);

  table.SetObject(&b);
  EXPECT_EQ(table.FindObject(2), &b);
  for (Item* item : {&a, &b, &c}) table.RemoveObject(item, false);
}

TEST(HandleObjectsTest, FreeingTheTableFreesItsObjects) {
  int freed = 0;
  {
    TVersoHandleObjects table(16, true);
    // Objects 0, 2 and 4 are added locked and never unlocked, so destruction also has to cope with
    // held locks.
    for (int i = 0; i < 5; ++i) table.AddObject(new Item(&freed), i % 2 == 0);
  }
  EXPECT_EQ(freed, 5);
  EXPECT_THROW(TVersoHandleObjects(15, false), Exception);
}

TEST(HandleObjectsTest, ObjectLocks) {
  TVersoHandleObjects table(16, true);
  Item first, second;
  table.AddObject(&first, true);
  bool lockedElsewhere = true;
  std::thread([&] { lockedElsewhere = table.LockObject(&first, 10); }).join();
  EXPECT_FALSE(lockedElsewhere);
  EXPECT_TRUE(table.UnlockObject(&first));
  EXPECT_FALSE(table.UnlockObject(&first));
  table.AddObject(&second, false);
  EXPECT_FALSE(table.UnlockObject(&second));  // never locked

  // A new object under a handle whose lock is still held stays registered
  // but reports the failed lock.
  ASSERT_TRUE(table.LockObject(&first, 0));
  // Passing false leaves the lock of handle 1 held. The next object gets handle 1 again and can't
  // lock it, even from the same thread.
  EXPECT_TRUE(table.RemoveObject(&first, false));
  Item third;
  try {
    table.AddObject(&third, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(table.FindObject(1), &third);
  EXPECT_TRUE(table.RemoveObject(&third, true));  // releases the lock
  EXPECT_TRUE(table.LockObject(&second, 0));
  table.RemoveObject(&second, true);

  TVersoHandleObjects plain(16, false);
  Item p;
  plain.AddObject(&p, true);
  EXPECT_FALSE(plain.LockObject(&p, 0));
  plain.RemoveObject(&p, true);
}

// The counter is a plain long, so only the object lock protects it. If both threads got in at
// once, updates could be lost and the sum fall short of 2 * 5000.
TEST(HandleObjectsTest, TwoThreadsShareOneObjectLock) {
  TVersoHandleObjects table(16, true);
  Item shared;
  table.AddObject(&shared, false);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 5000; ++i) {
      ASSERT_TRUE(table.LockObject(&shared, -1));
      ++counter;
      ASSERT_TRUE(table.UnlockObject(&shared));
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 10000);
  table.RemoveObject(&shared, false);
}

}  // namespace handle_objects_test
