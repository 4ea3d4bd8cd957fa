// Handle tables: engine objects (databases of a session, filters and BLOB
// buffers of a cursor) get small integer handles 1..MaximumSize, the lowest
// free one first. A table of lockable objects also keeps one read/write
// lock per handle, made on first use.
//
// Registration (AddObject, SetObject, ClearObject, RemoveObject,
// FreeObjects) takes no lock: callers serialise it. Locking and unlocking
// objects may run on any thread.
#pragma once

#include "tablestore/base/Bitmap.h"
#include "tablestore/base/SyncObjects.h"

#include <cstdint>
#include <memory>
#include <vector>

class TVersoHandleObject : public TVersoBaseObject {
public:
  using TVersoBaseObject::TVersoBaseObject;
  // The handle in a handle table; 0 when the object has none.
  std::int32_t Handle() const { return FHandle; }
  void SetHandle(std::int32_t Value) { FHandle = Value; }

private:
  std::int32_t FHandle = 0;
};

class TVersoHandleObjects : public TVersoBaseObject {
public:
  // MaximumSize must be at least 16 (Exception otherwise).
  TVersoHandleObjects(std::int32_t MaximumSize, bool ObjectsAreLockable);
  // Frees every registered object.
  ~TVersoHandleObjects() override;

  std::int32_t MaximumSize() const { return FHandles.BitCount(); }

  // Gives Value the lowest free handle. Raises Exception "Handle objects
  // container capacity (%s) exceeded" when none is free (Value then has no
  // handle), and "Cannot lock new handle object (%s)" when AcquireLock is
  // set, the objects are lockable and the lock cannot be had within 1 ms
  // (Value then stays registered).
  void AddObject(TVersoHandleObject* Value, bool AcquireLock);
  // Registers Value again under the handle it carries, when in range.
  void SetObject(TVersoHandleObject* Value);
  // Unregisters Value without touching its handle or freeing it.
  void ClearObject(TVersoHandleObject* Value);
  // False when Value has no handle; else whether it was registered. Clears
  // Value's handle and, with ReleaseLock on a lockable table, releases its
  // lock (not while FreeObjects runs).
  bool RemoveObject(TVersoHandleObject* Value, bool ReleaseLock);

  bool ObjectExists(std::int32_t Handle) const;
  TVersoHandleObject* FindObject(std::int32_t Handle) const;
  // For walking every object: steps Handle to the smallest registered one
  // greater than it (a walk starts at 0); false when none follows.
  bool NextObject(std::int32_t& Handle, TVersoHandleObject*& HandleObject) const;

  // The object's write lock; false unless lockable and the handle is in
  // range, or when the wait runs out.
  bool LockObject(TVersoHandleObject* Value, std::int32_t WaitTimeout);
  // False when the object's lock is not held (or was never made).
  bool UnlockObject(TVersoHandleObject* Value);

  void FreeObjects();

private:
  bool InRange(std::int32_t Handle) const { return Handle >= 1 && Handle <= MaximumSize(); }
  void Grow(std::int32_t Handle);
  TVersoReadWriteLock* ObjectLock(std::int32_t Handle, bool create);

  TVersoBitmap FHandles;
  bool FLockableObjects;
  bool FFreeing = false;
  std::vector<TVersoHandleObject*> FObjects;  // by handle; slot 0 unused
  TVersoCriticalSection FLockSection;         // guards FObjectLocks
  std::vector<std::unique_ptr<TVersoReadWriteLock>> FObjectLocks;
  std::int32_t FNumObjects = 0;  // highest handle ever stored + 1
  std::int32_t FObjectExpandCount;
};
