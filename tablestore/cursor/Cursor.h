// The cursor is what a single user holds of a table: everything that may
// differ between two users of the same table stays with it (where it
// stands, which index orders it, its range and filters, its record and page
// buffers, open BLOBs, its copy of the field definitions, the full-text
// settings), so that users never disturb each other's view.
// What the table's users share (files, headers, buffers, counters, locks,
// the password) lives in the table manager, which the database manager
// hands out per table name.
//
// Life: created (closed) -> OpenCursor -> CloseCursor, any number of times
// -> destroyed. TableName can change only between a close and the next
// open. An open that fails gives the table manager back and leaves nothing
// open. From construction on, the database manager knows the cursor, so
// freeing the database manager also frees cursors nobody destroyed. An
// open ends on the first index before the first record (SelectIndex,
// RefreshRangeAndFilters, SetToBegin); a change another user made is
// caught up through RefreshRangeAndFilters and RepositionCurrentRecord.
//
// Opening checks, in this order (through the database and table managers
// and the data file): the table in use exclusively, or an exclusive open
// of a table in use (11013, also against another session or process); the
// data header's format version (12035 for an older valid version, 12036
// for anything else), its signature digest (12036 unless it is the
// engine's or the built-in default signature's), its field count (8961
// above 1024) and, for an encrypted table, a known password (10498); then,
// unless repairing or altering, the files' sizes and headers (8961, 8962,
// 8965).
//
// TVersoCursor is the one type callers use. It stands on a chain of parts,
// each owning one concern's state in a header of its own, from the bottom:
// the open table (CursorTable.h), the active index (CursorActiveIndex.h),
// the filters (CursorFilters.h), the position (CursorPosition.h), the
// record path (CursorRecords.h) and the work on whole tables
// (CursorTableWork.h). A part reaches the parts below it directly and those
// above it through Self(). The parts own helpers of their own: the field
// mapping (CursorFieldMap.h), the range and key services on an index
// (CursorKeyRanges.h), the open BLOB buffers (CursorBlobs.h) and the
// full-text parameters, word index and word searches (CursorTextIndex.h).
// What is left here is opening and closing.
//
// The cursor works on local sessions only: on a database of a remote
// session OpenCursor raises 11308, and the remote cursor
// (tablestore/remote/RemoteCursor.h) sends its operations to the server.
#pragma once

#include "tablestore/cursor/CursorTableWork.h"

class TVersoCursor : public TCursorTableWork {
public:
  // Registers the cursor with its database manager. NoRemoteCall is kept
  // for the callers' sake; sessions are local.
  explicit TVersoCursor(TVersoDatabaseManager* Owner, bool NoRemoteCall = false);
  // Unregisters, then Reset. Never raises.
  ~TVersoCursor() override;
  TVersoCursor(const TVersoCursor&) = delete;
  TVersoCursor& operator=(const TVersoCursor&) = delete;

  // Closes the cursor (freeing a temporary table) and drops its filters'
  // and BLOB buffers' state.
  void Reset();

  // --- Opening and closing ------------------------------------------------------------
  // InitializeOnly: the table manager is already attached (right after the
  // table was created) and only the cursor's own state is built. Any
  // failure after the table manager was attached closes the cursor again
  // (freeing a temporary table) and passes on.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Attaches the manager of a table just created, for OpenCursor with
  // InitializeOnly. Only while closed.
  void AttachTableManager(TVersoTableManager* Value);
  // Writes dirty full-text parameters, then releases the cursor's state and
  // its use of the table. A failure to write the parameters is raised after
  // the cursor is closed (they are lost); a failure of the table's close
  // leaves the cursor closed as well.
  void CloseCursor(bool FreeIfTemporary = true);

private:
  // The steps of opening and closing.
  void OpenTableManager();
  void InitializeOpenState();
  void AllocateBuffers();
  void ReleaseBuffers();
  void ClearPosition();
  void ClearOpenState();
  void CloseTableManager(bool FreeIfTemporary);

  // The parts reach each other's inner steps through the cursor.
  friend class TCursorTable;
  friend class TCursorActiveIndex;
  friend class TCursorFilters;
  friend class TCursorPosition;
  friend class TCursorRecords;
  friend class TCursorTableWork;
  friend class TCursorFieldMap;
  friend class TCursorKeyRanges;
  friend class TCursorTextIndex;
  friend class TCursorBlobs;
};
