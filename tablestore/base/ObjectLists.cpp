// Object lists and stacks; see ObjectLists.h.
#include "tablestore/base/ObjectLists.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Keeps object pointers in a vector whose size is the capacity, while FCount says how much of it
// is in use. The slots from FCount up are kept null, and growing the count relies on that. The
// list removes items through Extract or SetCount, which take an item out before FreeItem deletes
// it, if the list owns its items. Sorting works in place on the used slots alone. The stack uses
// the same storage scheme without an ownership flag.
std::size_t RoundUp(std::int32_t needed, std::int32_t delta) {
  // A delta below 1 counts as 1, which rules out a division by zero. The 64-bit step keeps the sum
  // below from overflowing.
  const std::int64_t step = std::max(delta, 1);
  // With needed 257 and delta 256 this gives (257 + 255) / 256 * 256 = 512; an exact multiple such
  // as 256 stays 256.
  return static_cast<std::size_t>((static_cast<std::int64_t>(needed) + step - 1) / step * step);
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Quicksort with the middle item as pivot, taken once per partition. Only
// the sign of a comparison counts. The smaller part is sorted recursively
// and the larger one by the loop, which keeps the depth logarithmic; the
// bounds checks keep an inconsistent comparison inside the range.
template <class Compare>
void QuickSort(std::vector<TVersoBaseObject*>& items, std::int32_t l, std::int32_t r,
               Compare compare) {
  while (l < r) {
    std::int32_t i = l, j = r;
    // The pivot pointer is copied out because the swaps below may move it to another slot.
    TVersoBaseObject* const pivot = items[l + (r - l) / 2];
    do {
      while (i < r && Sign(compare(items[i], pivot)) < 0) ++i;
      while (j > l && Sign(compare(items[j], pivot)) > 0) --j;
      // Items equal to the pivot are swapped and passed as well, so both indexes move on and the
      // loop ends even if all items are equal.
      if (i <= j) {
        if (i != j) std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // With l = 0, r = 9 and a split at j = 2, i = 4, the call sorts 0..2 and the loop goes on with
    // 4..9.
    if (j - l < r - i) {
      QuickSort(items, l, j, compare);
      l = i;
    } else {
      QuickSort(items, i, r, compare);
      r = j;
    }
  }
}

}  // namespace

TVersoObjectList::TVersoObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TVersoObjectList::~TVersoObjectList() { Clear(); }

void TVersoObjectList::CheckIndex(std::int32_t Index, std::int32_t Limit) const {
  if (Index < 0 || Index >= Limit)
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TVersoObjectList::EnsureCapacity(std::int32_t Needed) {
  if (Needed > Capacity()) FObjects.resize(RoundUp(Needed, GetGrowDelta()), nullptr);
}

void TVersoObjectList::FreeItem(TVersoBaseObject* Item) const {
  if (FOwnsObjects) delete Item;
}

// Each item leaves the list before it is freed, so a destructor that looks
// at the list finds it consistent.
void TVersoObjectList::SetCount(std::int32_t Value) {
  if (Value < 0) throw EListError("List count out of bounds (" + std::to_string(Value) + ")");
  EnsureCapacity(Value);
  while (FCount > Value) {
    TVersoBaseObject* item = FObjects[--FCount];
    FObjects[FCount] = nullptr;
    FreeItem(item);
  }
  // When the count grows, the loop has not run and this line takes in slots that are already null.
  FCount = Value;
}

TVersoBaseObject* TVersoObjectList::GetObject(std::int32_t Index) const {
  CheckIndex(Index, FCount);
  return FObjects[Index];
}

void TVersoObjectList::SetObject(std::int32_t Index, TVersoBaseObject* Value) {
  CheckIndex(Index, FCount);
  FObjects[Index] = Value;
}

std::int32_t TVersoObjectList::Add(TVersoBaseObject* Value) {
  EnsureCapacity(FCount + 1);
  FObjects[FCount] = Value;
  return FCount++;
}

void TVersoObjectList::Insert(std::int32_t Index, TVersoBaseObject* Value) {
  // The limit is one higher than for the other methods, so Index == Count() appends. A bad index
  // throws before anything has changed.
  CheckIndex(Index, FCount + 1);
  EnsureCapacity(FCount + 1);
  std::move_backward(FObjects.begin() + Index, FObjects.begin() + FCount,
                     FObjects.begin() + FCount + 1);
  FObjects[Index] = Value;
  ++FCount;
}

TVersoBaseObject* TVersoObjectList::Extract(std::int32_t Index) {
  CheckIndex(Index, FCount);
  TVersoBaseObject* item = FObjects[Index];
  std::move(FObjects.begin() + Index + 1, FObjects.begin() + FCount, FObjects.begin() + Index);
  // After the shift the last used slot still holds a stale pointer; clearing it keeps the unused
  // slots null.
  FObjects[--FCount] = nullptr;
  return item;
}

void TVersoObjectList::Delete(std::int32_t Index) { FreeItem(Extract(Index)); }

bool TVersoObjectList::Remove(TVersoBaseObject* Value) {
  const std::int32_t index = Find(Value);
  if (index < 0) return false;
  Delete(index);
  return true;
}

std::int32_t TVersoObjectList::Find(TVersoBaseObject* Value) const {
  for (std::int32_t i = 0; i < FCount; ++i)
    if (FObjects[i] == Value) return i;
  return -1;
}

void TVersoObjectList::Exchange(std::int32_t Index, std::int32_t NewIndex) {
  CheckIndex(Index, FCount);
  CheckIndex(NewIndex, FCount);
  const auto at = [this](std::int32_t i) { return FObjects.begin() + i; };
  // rotate shifts the items between by one: on a, b, c, d a move from 0 to 2 gives b, c, a, d, and
  // one from 2 to 0 gives c, a, b, d. Equal indexes change nothing.
  if (Index < NewIndex)
    std::rotate(at(Index), at(Index + 1), at(NewIndex + 1));
  else if (Index > NewIndex)
    std::rotate(at(NewIndex), at(Index), at(Index + 1));
}

void TVersoObjectList::Clear() { SetCount(0); }

void TVersoObjectList::Assign(const TVersoObjectList& Value) {
  if (&Value == this) return;
  Clear();
  for (std::int32_t i = 0; i < Value.FCount; ++i) Add(Value.FObjects[i]);
}

void TVersoObjectList::Sort(TVersoObjectSortCompare CompareFunc) {
  // The range ends at FCount - 1 and not at the vector's end, since the null slots of the spare
  // capacity must not reach the comparison.
  if (FCount > 1) QuickSort(FObjects, 0, FCount - 1, CompareFunc);
}

void TVersoObjectList::Sort(TVersoObjectSortCompareWith CompareFunc, void* Context) {
  if (FCount > 1)
    QuickSort(FObjects, 0, FCount - 1, [CompareFunc, Context](TVersoBaseObject* a, TVersoBaseObject* b) {
      return CompareFunc(a, b, Context);
    });
}

// --- Stack ---------------------------------------------------------------------

TVersoObjectStack::~TVersoObjectStack() {
  while (FCount > 0) delete Pop();
}

void TVersoObjectStack::Push(TVersoBaseObject* Value) {
  if (FCount + 1 > Capacity()) FObjects.resize(RoundUp(FCount + 1, GetGrowDelta()), nullptr);
  FObjects[FCount++] = Value;
}

void TVersoObjectStack::Push(std::initializer_list<TVersoBaseObject*> Values) {
  for (TVersoBaseObject* value : Values) Push(value);
}

TVersoBaseObject* TVersoObjectStack::Pop() {
  if (FCount == 0) return nullptr;
  TVersoBaseObject* item = FObjects[--FCount];
  FObjects[FCount] = nullptr;
  return item;
}
