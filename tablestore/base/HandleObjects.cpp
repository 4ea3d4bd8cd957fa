// Handle tables; see HandleObjects.h.
#include "tablestore/base/HandleObjects.h"

#include "platform/rtl/Exceptions.h"

#include <string>

TVersoHandleObjects::TVersoHandleObjects(std::int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable), FObjectExpandCount(MaximumSize / 16) {
  // A smaller size would give a growth step of 0, by which Grow divides; a size of 1000 gives a
  // step of 62.
  if (MaximumSize < 16) throw Exception("Handle objects container size must be at least 16");
  FHandles.SetBitCount(MaximumSize);
}

// FreeObjects comes first because it walks the bitmap and the object array, which must still be
// intact.
TVersoHandleObjects::~TVersoHandleObjects() {
  FreeObjects();
  FLockSection.Enter();
  FObjectLocks.clear();
  FLockSection.Leave();
}

// Arrays grow to the handle + 1 rounded up to the growth step, never shrink.
void TVersoHandleObjects::Grow(std::int32_t Handle) {
  if (Handle + 1 <= FNumObjects) return;
  FNumObjects = Handle + 1;
  // With a step of 62, handle 62 needs 63 slots and gets (63 + 61) / 62 * 62 = 124.
  const std::int32_t capacity =
      (FNumObjects + FObjectExpandCount - 1) / FObjectExpandCount * FObjectExpandCount;
  if (static_cast<std::int32_t>(FObjects.size()) < capacity) FObjects.resize(capacity, nullptr);
  if (!FLockableObjects) return;
  // ObjectLock may read this array on another thread during a resize. The locks themselves stay
  // put, since only the owning pointers move, so a lock pointer already handed out remains valid.
  FLockSection.Enter();
  if (static_cast<std::int32_t>(FObjectLocks.size()) < capacity) FObjectLocks.resize(capacity);
  FLockSection.Leave();
}

void TVersoHandleObjects::AddObject(TVersoHandleObject* Value, bool AcquireLock) {
  std::int32_t handle = 0;
  if (!FHandles.NextBitClear(handle))
    throw Exception("Handle objects container capacity (" + std::to_string(MaximumSize()) +
                    ") exceeded");
  // The slot must exist before the bit is set, because FindObject indexes the array on the
  // strength of the bit alone.
  Grow(handle);
  FHandles.SetBit(handle);
  FObjects[handle] = Value;
  Value->SetHandle(handle);
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1))
    throw Exception("Cannot lock new handle object (" + std::to_string(handle) + ")");
}

// An earlier pointer in the slot is overwritten, not freed.
void TVersoHandleObjects::SetObject(TVersoHandleObject* Value) {
  const std::int32_t handle = Value->Handle();
  if (!InRange(handle)) return;
  Grow(handle);
  FHandles.SetBit(handle);
  FObjects[handle] = Value;
}

// Only the object registered under the handle is unregistered; a stale
// handle never removes another object's entry.
void TVersoHandleObjects::ClearObject(TVersoHandleObject* Value) {
  // A handle can be in range yet beyond the slots grown so far, hence the check against
  // FNumObjects before indexing.
  const std::int32_t handle = Value->Handle();
  if (!InRange(handle) || handle >= FNumObjects || FObjects[handle] != Value) return;
  FHandles.ClearBit(handle);
  FObjects[handle] = nullptr;
}

bool TVersoHandleObjects::RemoveObject(TVersoHandleObject* Value, bool ReleaseLock) {
  if (Value->Handle() == 0) return false;
  // Must be read before ClearObject empties the slot. The handle is reset last, since both
  // ClearObject and UnlockObject find their entry by it.
  const bool registered = FindObject(Value->Handle()) == Value;
  ClearObject(Value);
  if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
  Value->SetHandle(0);
  return registered;
}

bool TVersoHandleObjects::ObjectExists(std::int32_t Handle) const {
  return InRange(Handle) && FHandles.BitSet(Handle);
}

TVersoHandleObject* TVersoHandleObjects::FindObject(std::int32_t Handle) const {
  return ObjectExists(Handle) ? FObjects[Handle] : nullptr;
}

bool TVersoHandleObjects::NextObject(std::int32_t& Handle,
                                     TVersoHandleObject*& HandleObject) const {
  // The search runs on a copy, so the caller's Handle keeps its last value when the walk ends.
  std::int32_t next = Handle;
  if (!FHandles.NextBitSet(next)) {
    HandleObject = nullptr;
    return false;
  }
  Handle = next;
  HandleObject = FObjects[next];
  return true;
}

// Creation happens inside the section so that two threads cannot make two locks for one handle.
// Callers check that the handle is at least 1; only the upper bound is tested here.
TVersoReadWriteLock* TVersoHandleObjects::ObjectLock(std::int32_t Handle, bool create) {
  FLockSection.Enter();
  TVersoReadWriteLock* lock = nullptr;
  if (Handle < static_cast<std::int32_t>(FObjectLocks.size())) {
    if (!FObjectLocks[Handle] && create) FObjectLocks[Handle] = std::make_unique<TVersoReadWriteLock>();
    lock = FObjectLocks[Handle].get();
  }
  FLockSection.Leave();
  return lock;
}

bool TVersoHandleObjects::LockObject(TVersoHandleObject* Value, std::int32_t WaitTimeout) {
  if (!FLockableObjects || !InRange(Value->Handle())) return false;
  TVersoReadWriteLock* lock = ObjectLock(Value->Handle(), true);
  // The wait happens after FLockSection has been left, so a long wait on one object does not hold
  // up lock lookups for others.
  return lock != nullptr && lock->EnterWrite(WaitTimeout);
}

bool TVersoHandleObjects::UnlockObject(TVersoHandleObject* Value) {
  const std::int32_t handle = Value->Handle();
  if (!FLockableObjects || !InRange(handle) || handle >= FNumObjects) return false;
  TVersoReadWriteLock* lock = ObjectLock(handle, false);
  return lock != nullptr && lock->LeaveWrite();
}

void TVersoHandleObjects::FreeObjects() {
  struct FreeingFlag {
    bool& flag;
    ~FreeingFlag() { flag = false; }
  } freeing{FFreeing};
  // While set, RemoveObject leaves locks alone; the guard object resets the flag even if an
  // exception leaves the loop.
  FFreeing = true;
  std::int32_t handle = 0;
  TVersoHandleObject* object = nullptr;
  while (NextObject(handle, object)) {
    // The entry is cleared before the delete, so a lookup made during destruction no longer finds
    // the object.
    FHandles.ClearBit(handle);
    FObjects[handle] = nullptr;
    delete object;
  }
}
