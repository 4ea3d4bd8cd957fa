// Object lists and stacks of the engine: growable arrays of object pointers
// that may own (free) their items. The engine keeps its tables, indexes,
// fields, filter tokens, locks and buffers in them.
//
// Capacity grows to the needed count rounded up to a multiple of
// GetGrowDelta (256) and never shrinks. Indexes are 0-based; an index out
// of range raises EListError.
#pragma once

#include "tablestore/base/BaseServices.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Answers a negative value when the first object sorts before the second,
// a positive one when after, 0 when they are equal.
using TVersoObjectSortCompare = int (*)(TVersoBaseObject* A, TVersoBaseObject* B);
using TVersoObjectSortCompareWith = int (*)(TVersoBaseObject* A, TVersoBaseObject* B,
                                            void* Context);

class TVersoObjectList : public TVersoBaseObject {
public:
  explicit TVersoObjectList(bool OwnsObjects);
  ~TVersoObjectList() override;

  virtual std::int32_t GetGrowDelta() const { return 256; }

  bool OwnsObjects() const { return FOwnsObjects; }
  std::int32_t Count() const { return FCount; }
  // Shrinking frees the items above the new count (top down) when the list
  // owns them; growing appends empty entries.
  void SetCount(std::int32_t Value);
  std::int32_t Capacity() const { return static_cast<std::int32_t>(FObjects.size()); }

  TVersoBaseObject* GetObject(std::int32_t Index) const;
  // Replaces the entry; the previous item is not freed.
  void SetObject(std::int32_t Index, TVersoBaseObject* Value);
  TVersoBaseObject* First() const { return FCount > 0 ? FObjects[0] : nullptr; }
  TVersoBaseObject* Last() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }

  // Returns the new item's index.
  std::int32_t Add(TVersoBaseObject* Value);
  void Insert(std::int32_t Index, TVersoBaseObject* Value);
  // Removes the item without freeing it.
  TVersoBaseObject* Extract(std::int32_t Index);
  // Removes the item, freeing it when the list owns its items.
  void Delete(std::int32_t Index);
  bool Remove(TVersoBaseObject* Value);
  // Index of the first entry that is this very object, or -1.
  std::int32_t Find(TVersoBaseObject* Value) const;
  // Moves the item at Index to NewIndex; the items between shift by one.
  void Exchange(std::int32_t Index, std::int32_t NewIndex);
  void Clear();
  // Clear, then the same object pointers as Value (the objects are shared,
  // not copied).
  void Assign(const TVersoObjectList& Value);
  // Quicksort, not stable.
  void Sort(TVersoObjectSortCompare CompareFunc);
  void Sort(TVersoObjectSortCompareWith CompareFunc, void* Context);

private:
  void CheckIndex(std::int32_t Index, std::int32_t Limit) const;
  void EnsureCapacity(std::int32_t Needed);
  void FreeItem(TVersoBaseObject* Item) const;

  bool FOwnsObjects;
  std::int32_t FCount = 0;
  std::vector<TVersoBaseObject*> FObjects;  // size = capacity
};

// Last in, first out; always owns its items and frees what is left when it
// is freed.
class TVersoObjectStack : public TVersoBaseObject {
public:
  TVersoObjectStack() = default;
  ~TVersoObjectStack() override;

  virtual std::int32_t GetGrowDelta() const { return 256; }

  std::int32_t Count() const { return FCount; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(FObjects.size()); }
  void Push(TVersoBaseObject* Value);
  void Push(std::initializer_list<TVersoBaseObject*> Values);
  // The top object, removed (nullptr when empty).
  TVersoBaseObject* Pop();
  TVersoBaseObject* Peek() const { return FCount > 0 ? FObjects[FCount - 1] : nullptr; }

private:
  std::int32_t FCount = 0;
  std::vector<TVersoBaseObject*> FObjects;
};
