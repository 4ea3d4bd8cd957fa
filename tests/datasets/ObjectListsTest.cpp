/*
 * Checks the object list and the object stack: positions, capacity, sorting and, above all, who
 * frees the objects. The constructor flag decides ownership: lists made with false hold fixture
 * objects that they must not delete, lists made with true delete what they still hold. Named
 * objects make both visible, as their names spell out the order and their destructor counts into a
 * variable of the test. The sort tests give the list comparisons that are large, counting or
 * contradictory.
 */
#include "tablestore/base/ObjectLists.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace object_lists_test {

namespace {

// A list item with a readable name. If a counter is given, the destructor raises it, so the
// counter must outlive the object.
struct Named : TVersoBaseObject {
  explicit Named(std::string name, int* freed = nullptr) : Name(std::move(name)), FFreed(freed) {}
  ~Named() override {
    if (FFreed != nullptr) ++*FFreed;
  }
  std::string Name;
  int* FFreed;
};

// Joins the names into one string, with "-" for an empty slot. The cast relies on the list holding
// nothing but Named objects.
std::string Names(const TVersoObjectList& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i)
    out += list.GetObject(i) ? static_cast<Named*>(list.GetObject(i))->Name : "-";
  return out;
}

// Answers the difference of the keys, not just -1, 0 or 1.
int ByKeyDifference(TVersoBaseObject* a, TVersoBaseObject* b) {
  return std::stoi(static_cast<Named*>(a)->Name) - std::stoi(static_cast<Named*>(b)->Name);
}

int calls = 0;
// The comma counts the call and then answers 0, meaning equal.
int CountingCompare(TVersoBaseObject*, TVersoBaseObject*) { return ++calls, 0; }

}  // namespace

class ObjectListsTest : public ::testing::Test {
protected:
  // Not owning, because the objects below are members of the fixture and an owning list would
  // delete them.
  TVersoObjectList List{false};
  Named A{"A"}, B{"B"}, C{"C"}, D{"D"};
  void FillABCD() {
    for (Named* n : {&A, &B, &C, &D}) List.Add(n);
  }
};

TEST_F(ObjectListsTest, CapacityGrowsInSteps) {
  EXPECT_EQ(List.Capacity(), 0);
  for (int i = 0; i < 256; ++i) List.Add(&A);
  EXPECT_EQ(List.Capacity(), 256);
  // One item beyond 256 adds a further step of 256. Clear then drops the items but keeps the room.
  List.Add(&A);
  EXPECT_EQ(List.Capacity(), 512);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_EQ(List.Capacity(), 512);
}

TEST_F(ObjectListsTest, ExchangeMovesAnItem) {
  struct Case {
    int from, to;
    const char* expected;
  };
  // Exchange is a move, not a swap: for 0 to 2, A is taken out, leaving BCD, and put in at 2,
  // giving BCAD. A swap would give CBAD.
  const Case cases[] = {{0, 2, "BCAD"}, {3, 1, "ADBC"}, {1, 1, "ABCD"}, {0, 3, "BCDA"}, {3, 0, "DABC"}};
  for (const Case& c : cases) {
    List.Clear();
    FillABCD();
    List.Exchange(c.from, c.to);
    EXPECT_EQ(Names(List), c.expected) << c.from << " -> " << c.to;
  }
}

TEST_F(ObjectListsTest, InsertFindFirstLastAndAssign) {
  EXPECT_EQ(List.First(), nullptr);
  EXPECT_EQ(List.Last(), nullptr);
  List.Add(&B);
  List.Insert(0, &A);
  // An index equal to the count appends; the next Insert at 2 then pushes D up.
  List.Insert(2, &D);
  List.Insert(2, &C);
  EXPECT_EQ(Names(List), "ABCD");
  EXPECT_EQ(List.Find(&C), 2);
  EXPECT_EQ(List.Find(nullptr), -1);
  EXPECT_EQ(List.First(), &A);
  EXPECT_EQ(List.Last(), &D);
  List.SetObject(1, &D);
  EXPECT_EQ(Names(List), "ADCD");
  TVersoObjectList copy(false);
  copy.Add(&B);
  copy.Assign(List);
  EXPECT_EQ(Names(copy), "ADCD");
  // Growing the count fills the new slots with null.
  List.SetCount(6);
  EXPECT_EQ(Names(List), "ADCD--");
}

TEST_F(ObjectListsTest, IndexesOutOfRangeRaise) {
  FillABCD();
  EXPECT_THROW(List.GetObject(4), EListError);
  EXPECT_THROW(List.GetObject(-1), EListError);
  EXPECT_THROW(List.Delete(4), EListError);
  // With four items, 4 would still append; 5 is the first bad index.
  EXPECT_THROW(List.Insert(5, &A), EListError);
  EXPECT_THROW(List.Exchange(0, 4), EListError);
  EXPECT_THROW(List.SetCount(-1), EListError);
  // The failed calls must leave the list as it was.
  EXPECT_EQ(Names(List), "ABCD");
}

TEST(ObjectListOwningTest, DeleteFreesExtractDoesNotCountShrinkFreesTheTop) {
  int freed = 0;
  Named* kept = nullptr;
  {
    TVersoObjectList list(true);
    for (const char* n : {"a", "b", "c", "d", "e"}) list.Add(new Named(n, &freed));
    list.Delete(1);
    EXPECT_EQ(freed, 1);
    // After b is gone, c stands at 1. Extract hands it to the caller without freeing it, so the
    // test deletes it at the end.
    kept = static_cast<Named*>(list.Extract(1));
    EXPECT_EQ(kept->Name, "c");
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(Names(list), "ade");
    // Cuts off d and e and frees them, which takes the counter from 1 to 3.
    list.SetCount(1);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(Names(list), "a");

    Named outsider("x");
    // An object that is not in the list is neither removed nor freed.
    EXPECT_FALSE(list.Remove(&outsider));
    EXPECT_EQ(Names(list), "a");
    EXPECT_TRUE(list.Remove(list.GetObject(0)));
    EXPECT_EQ(freed, 4);
    // Still in the list at the end of the block, so the list's destructor frees it as the fifth.
    list.Add(new Named("z", &freed));
  }
  EXPECT_EQ(freed, 5);
  delete kept;
}

TEST_F(ObjectListsTest, SortingOneItemComparesNothing) {
  List.Add(&A);
  // The counter is shared by the whole file and has to be reset before use.
  calls = 0;
  List.Sort(CountingCompare);
  EXPECT_EQ(calls, 0);
}

// Comparisons that answer any negative or positive number sort by their
// sign.
TEST(ObjectListSortTest, SortsByTheSignOfTheComparison) {
  // A fixed seed repeats the same lists on each run.
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    TVersoObjectList list(true);
    std::vector<int> keys;
    const int n = 1 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      // Keys from -500 to 499 differ by at most 999, so the subtraction in the comparison cannot
      // overflow. Lists of up to 300 items also bring equal keys.
      keys.push_back(static_cast<int>(rng() % 1000) - 500);
      list.Add(new Named(std::to_string(keys.back())));
    }
    list.Sort(ByKeyDifference);
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(std::stoi(static_cast<Named*>(list.GetObject(i))->Name), keys[i]);
  }
}

TEST(ObjectListSortTest, AnInconsistentComparisonStaysInsideTheList) {
  std::mt19937 rng(7);
  TVersoObjectList list(true);
  for (int i = 0; i < 500; ++i) list.Add(new Named(std::to_string(i)));
  // Answers -1, 0 or 1 at random, so the answers contradict each other. The order is then
  // undefined, but the sort must still end and stay within the list. The generator arrives through
  // the context pointer.
  list.Sort([](TVersoBaseObject*, TVersoBaseObject*, void* context) {
    return static_cast<int>((*static_cast<std::mt19937*>(context))() % 3) - 1;
  }, &rng);
  std::vector<int> all;
  for (int i = 0; i < list.Count(); ++i) all.push_back(std::stoi(static_cast<Named*>(list.GetObject(i))->Name));
  std::sort(all.begin(), all.end());
  for (int i = 0; i < 500; ++i) ASSERT_EQ(all[i], i);  // a permutation, nothing lost
}

TEST(ObjectStackTest, LastInFirstOutAndFreesTheRest) {
  int freed = 0;
  {
    TVersoObjectStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    auto* a = new Named("a", &freed);
    auto* b = new Named("b", &freed);
    auto* c = new Named("c", &freed);
    stack.Push(a);
    // Pushes in the order given, so c ends on top.
    stack.Push({b, c});
    EXPECT_EQ(stack.Count(), 3);
    EXPECT_EQ(stack.Peek(), c);
    EXPECT_EQ(stack.Pop(), c);
    // Pop gives up ownership, so the test has to delete what it popped.
    delete c;
    EXPECT_EQ(stack.Pop(), b);
    delete b;
    stack.Push(new Named("d", &freed));
  }
  // The test deleted c and b; the stack's destructor freed a and d.
  EXPECT_EQ(freed, 4);
}

}  // namespace object_lists_test
