// Work on the cursor's table as a whole: verification and repair,
// packing, copying, upgrading, streams of records, the cache of cached
// updates, delimited text, and adding and deleting indexes.
#pragma once

#include "tablestore/cursor/CursorRecords.h"

class TCursorTableWork : public TCursorRecords {
public:
  TCursorTableWork(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorTableWork() override;

protected:
  // Cached updates: the session is the cursor's own; its database owns the
  // cache cursor, which FreeCachedUpdates destroys first.
  std::unique_ptr<TVersoSessionManager> FCacheSession;
  TVersoDatabaseManager* FCacheDatabase = nullptr;
  TVersoCursor* FCacheCursor = nullptr;
};
