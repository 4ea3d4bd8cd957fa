// The cursor's record path: reading, writing and deleting records and
// blocks of records, their fields, their BLOB values (CursorBlobs.h) and
// the upkeep of the full-text index on every write (CursorTextIndex.h).
#pragma once

#include "tablestore/cursor/CursorPosition.h"

class TCursorRecords : public TCursorPosition {
public:
  TCursorRecords(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorRecords() override;

protected:
  std::unique_ptr<TCursorTextIndex> FTextIndex;
  std::unique_ptr<TCursorBlobs> FBlobs;
};
