// The remote cursor's locks, flushes and table size. The server holds
// every lock for the session; the client keeps no books of its own, so a
// lock the server refuses arrives as the server's error.
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"

void TVersoRemoteCursor::SendCursorOnly(std::uint16_t Code) {
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  Exchange(request);
}

void TVersoRemoteCursor::LockTable() { SendCursorOnly(REQUEST_LOCKTABLE); }
void TVersoRemoteCursor::UnlockTable() { SendCursorOnly(REQUEST_UNLOCKTABLE); }
void TVersoRemoteCursor::FlushBuffers() { SendCursorOnly(REQUEST_FLUSHBUFFERS); }
void TVersoRemoteCursor::FlushOSBuffers() { SendCursorOnly(REQUEST_FLUSHOSBUFFERS); }

// The position travels along, so that 0 names the record the client sees
// as current rather than wherever the server's cursor stands.
void TVersoRemoteCursor::UnlockRecord(std::int32_t RecordToUnlock) {
  TVersoRemoteRequest request(FLink, REQUEST_UNLOCKRECORD);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  FLink.PackInt32(RecordToUnlock);
  Exchange(request);
}

bool TVersoRemoteCursor::SemaphoreStep(std::uint16_t Code, std::int32_t Semaphore) {
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  FLink.PackInt32(Semaphore);
  Exchange(request);
  return FLink.UnpackBool();
}

bool TVersoRemoteCursor::LockSemaphore(std::int32_t SemaphoreToLock) {
  return SemaphoreStep(REQUEST_LOCKSEMAPHORE, SemaphoreToLock);
}

bool TVersoRemoteCursor::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  return SemaphoreStep(REQUEST_UNLOCKSEMAPHORE, SemaphoreToUnlock);
}

std::int64_t TVersoRemoteCursor::TableSize() {
  TVersoRemoteRequest request(FLink, REQUEST_TABLESIZE);
  FLink.PackInt32(FRemoteID);
  Exchange(request);
  return FLink.UnpackInt64();
}
