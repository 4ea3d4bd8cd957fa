// The fake server's answers to a cursor's moves by number, bookmark and
// other cursor, its locks, flushes and table size.
#include <stdexcept>

#include "tablestore/cursor/Cursor.h"
#include "tablestore/remote/RemoteWire.h"
#include "tests/support/FakeVersoBackend.h"
#include "tests/support/FakeVersoCursorReplies.h"

namespace fakeserver {

// These requests carry the client's position in items 1 to 3, so the operand of the move starts at
// item 4. The server's cursor is put there first, since the client may have moved since its last
// request. The cursor information goes last and shows the position after the move.
void TFakeVersoBackend::InstallMoveHandlers() {
  FServer.SetHandler(REQUEST_SETTORECNO, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    A.Bool(c.SetToRecordNumber(R.Int32(4)));
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_SETTOBOOKMARK, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    // SetToBookmark gets a pointer without a length, so the size has to be right before the call.
    if (R.Items.at(4).size() != static_cast<std::size_t>(c.BookmarkSize()))
      throw std::runtime_error("bookmark of another size");
    A.Bool(c.SetToBookmark(R.Items[4].data(), R.Byte(5) != 0));
    CursorInfo(c, A);
  });
  FServer.SetHandler(REQUEST_SETTOCURSOR, [this](const TRequest& R, TReply& A) {
    TVersoCursor& c = Cursor(R.Int32(0));
    TVersoCursor& source = Cursor(R.Int32(4));
    Reposition(c, R, 1);
    // The source has its own position in items 5 to 7. Both cursors are placed before SetToCursor,
    // which would otherwise take over an outdated source position. Only the moved cursor is
    // described in the reply.
    Reposition(source, R, 5);
    c.SetToCursor(source);
    CursorInfo(c, A);
  });
}

void TFakeVersoBackend::InstallLockHandlers() {
  // Locking and unlocking a table add no items to the reply; a failure reaches the client as an
  // exception turned into an error reply.
  FServer.SetHandler(REQUEST_LOCKTABLE, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).LockTable();
  });
  FServer.SetHandler(REQUEST_UNLOCKTABLE, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).UnlockTable();
  });
  FServer.SetHandler(REQUEST_UNLOCKRECORD, [this](const TRequest& R, TReply&) {
    TVersoCursor& c = Cursor(R.Int32(0));
    Reposition(c, R, 1);
    c.UnlockRecord(R.Int32(4));
  });
  FServer.SetHandler(REQUEST_LOCKSEMAPHORE, [this](const TRequest& R, TReply& A) {
    // The result travels as an item, so a semaphore that wasn't obtained differs from a request
    // that failed.
    A.Bool(Cursor(R.Int32(0)).LockSemaphore(R.Int32(1)));
  });
  FServer.SetHandler(REQUEST_UNLOCKSEMAPHORE, [this](const TRequest& R, TReply& A) {
    A.Bool(Cursor(R.Int32(0)).UnlockSemaphore(R.Int32(1)));
  });
  FServer.SetHandler(REQUEST_FLUSHBUFFERS, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).FlushBuffers(true, false, true, true, true);
  });
  FServer.SetHandler(REQUEST_FLUSHOSBUFFERS, [this](const TRequest& R, TReply&) {
    Cursor(R.Int32(0)).FlushOSBuffers();
  });
  FServer.SetHandler(REQUEST_TABLESIZE, [this](const TRequest& R, TReply& A) {
    A.Int64(Cursor(R.Int32(0)).TableSize());
  });
}

}  // namespace fakeserver
