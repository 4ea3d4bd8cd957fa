// Cached updates: a cursor collects inserts, changes and deletions in a
// private copy of its table and writes them to the real table later in one
// pass. The copy is a temporary table of an in-memory database in a session
// that belongs to the cursor alone, so that nothing of it reaches the disk
// or another user before the apply.
//
// In the copy a record keeps, in its number word, the number of the table
// record it stands for (0 for a record inserted in the copy), and its
// status tells what happened to it: 0 untouched, 3 inserted or changed, 1
// deleted (a deleted record stays where it is instead of joining the free
// chain). Filling and applying both travel as table streams: mode 1 copies
// the table into the cache, mode 2 carries the records whose status is not
// 0 back as inserts, changes and deletions.
#include <cassert>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// The record-ID and record-hash pseudo fields may take part in a key.
bool KeyFieldWithin(std::uint16_t FieldNum, std::uint16_t FieldCount) {
  return FieldNum <= FieldCount || FieldNum == VersoRecordIDFieldNum ||
         FieldNum == VersoRecordHashFieldNum;
}

bool KeyWithin(const TVersoIndexDefinition& Index, std::uint16_t FieldCount) {
  for (const std::uint16_t field : Index.KeyFields)
    if (field != 0 && !KeyFieldWithin(field, FieldCount)) return false;
  return true;
}

std::vector<TVersoFieldDefinition> CacheFields(TVersoCursor& Source) {
  std::vector<TVersoFieldDefinition> fields;
  const std::int32_t count = Source.GetPhysicalFieldCount();
  for (std::int32_t pos = 1; pos <= count; ++pos) {
    const TVersoFieldDefinition& field = *Source.GetPhysicalFieldDefinitionByPos(pos);
    if (!field.Hidden) fields.push_back(field);
  }
  return fields;
}

// Slot 0 the primary index (the record-ID index when the source's cannot
// be copied), then the copied secondary indexes, slot 31 the full-text one.
TVersoIndexSlots CacheIndexes(TVersoCursor& Source, std::int32_t& NumberOfIndexes) {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  const std::uint16_t fieldCount = Source.FieldCount();
  NumberOfIndexes = 0;
  if (!Source.AutoPrimaryIndex() && KeyWithin(Source.GetIndexDefinition(0), fieldCount))
    slots[0] = Source.GetIndexDefinition(0);
  for (std::int32_t pos = 1; pos <= Source.IndexCount(); ++pos) {
    const TVersoIndexDefinition& index = Source.GetIndexDefinition(static_cast<std::uint8_t>(pos));
    if (KeyWithin(index, fieldCount)) slots[static_cast<std::size_t>(++NumberOfIndexes)] = index;
  }
  slots[VersoTextIndexPos] = Source.GetIndexDefinition(VersoTextIndexPos);
  return slots;
}

TVersoTableProperties CacheProperties(TVersoCursor& Source) {
  TVersoTableManager& table = *Source.TableManager();
  TVersoTableProperties properties;
  properties.LocaleID = table.GetLocaleID();
  properties.UserMajorVersion = table.GetUserMajorVersion();
  properties.UserMinorVersion = table.GetUserMinorVersion();
  properties.Description = table.GetDescription();
  properties.IndexPageSize = table.GetIndexPageSize();
  properties.BlobBlockSize = table.GetBlobBlockSize();
  properties.LastAutoIncID = Source.LastAutoIncID();
  Source.GetTextIndexParams();
  properties.TextIndexStopWords = &Source.TextStopWords();
  properties.TextIndexSpaceChars = Source.TextSpaceChars();
  properties.TextIndexIncludeChars = Source.TextIncludeChars();
  return properties;
}

// The cache takes the source's mapped field list when the source is a
// result set over a table.
void CopyFieldMapping(TVersoCursor& Source, TVersoCursor& Cache) {
  std::vector<TVersoFieldDefinition> fields;
  for (std::int32_t i = 1; i <= Source.FieldCount(); ++i) fields.push_back(*Source.FieldDefinition(i));
  Cache.SetFieldMapping(Source.FieldCount(), fields.data());
}

}  // namespace

TVersoCursor* TCursorTableWork::GetCachedUpdatesCursor() {
  if (!FCacheCursor) {
    const TScopeFail discard([this] { FreeCachedUpdates(); }, "TVersoCursor::GetCachedUpdatesCursor");
    CreateCachedUpdatesCursor();
  }
  if (FIndexPos != VersoPhysicalOrderPos && FCacheCursor->IndexExists(FIndexName))
    FCacheCursor->SetIndexName(FIndexName);
  PopulateCachedUpdates();
  // The cache is private: its cursor lives in the in-memory database of the
  // session made for it, never in the table's own database.
  assert(FCacheCursor && FCacheSession && FCacheCursor->DatabaseManager() == FCacheDatabase &&
         FCacheDatabase->InMemory() && "the cache cursor is not in the cache's own database");
  return FCacheCursor;
}

void TCursorTableWork::CreateCachedUpdatesCursor() {
  if (!FIsOpen) RaiseError(VERSO_OSENOENT);
  if (!FCacheSession)
    FCacheSession = std::make_unique<TVersoSessionManager>(&FDatabaseManager->EngineManager());
  if (!FCacheDatabase) FCacheDatabase = FCacheSession->OpenDatabase("Memory", "Temp", false);
  FCacheCursor = new TVersoCursor(FCacheDatabase);
  TVersoCursor& cache = *FCacheCursor;
  cache.SetTableName(FCacheDatabase->GetTempTableName());
  cache.SetErrorTableName(ProperTableName());
  cache.CachedUpdates = true;
  cache.Temporary = true;
  cache.Exclusive = true;
  cache.SuppressTriggers = true;
  std::int32_t numberOfIndexes = 0;
  TVersoIndexSlots indexes = CacheIndexes(Self(), numberOfIndexes);
  CreateTable(cache, CacheProperties(Self()), true, CacheFields(Self()), numberOfIndexes,
              std::move(indexes), true);
  if (ResultSet && SourceTable) CopyFieldMapping(Self(), cache);
}

void TCursorTableWork::PopulateCachedUpdates() {
  if (!FCacheCursor) return;
  TVersoCursor& cache = *FCacheCursor;
  cache.CachedUpdates = false;
  // A cache left half filled is emptied and filled again on the next call.
  const TScopeExit finish(
      [&cache] {
        cache.CachedUpdates = true;
        cache.ForceRefresh();
      },
      "TVersoCursor::PopulateCachedUpdates");
  const std::vector<std::uint8_t> stream = SaveToStream(VersoStreamCopyRecords, false);
  EmptyTable(cache);
  cache.LoadFromStream(stream.data(), stream.size(), VersoStreamCopyRecords, false, false);
  cache.SetLastAutoIncID(LastAutoIncID());
}

void TCursorTableWork::ApplyCachedUpdatesToCursor(TVersoCursor& DestCursor, bool /*SendErrors*/) {
  if (!CachedUpdates) return;
  const std::vector<std::uint8_t> stream = SaveToStream(VersoStreamChangedRecords, false);
  DestCursor.LoadFromStream(stream.data(), stream.size(), VersoStreamChangedRecords, false, true);
}

void TCursorTableWork::CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                  std::uint8_t* OldRecordBuffer, const std::exception& E,
                                  std::uint8_t OperationType, bool Retrying,
                                  std::uint8_t& Response) {
  Response = VersoCacheRaise;
  if (OnCacheError)
    OnCacheError(RecordNumber, FRecordSize, RecordBuffer, OldRecordBuffer, E, OperationType,
                 Retrying, Response);
  if (GetBlobFieldCount() > 0 && OldRecordBuffer) FBlobs->ReleaseRecordBlobs(OldRecordBuffer);
}

void TCursorTableWork::FreeCachedUpdates() noexcept {
  // The cache is private and in memory: closing it cannot lose anything.
  try {
    delete FCacheCursor;
  } catch (...) {
    LogCaught(TLogLevel::Warning, "TVersoCursor::FreeCachedUpdates", "Zwischenspeicher nicht geschlossen");
  }
  FCacheCursor = nullptr;
  try {
    if (FCacheDatabase) FCacheSession->CloseDatabase(FCacheDatabase);
  } catch (...) {
    // As above: nothing of the private cache is kept.
    LogCaught(TLogLevel::Warning, "TVersoCursor::FreeCachedUpdates", "Zwischenspeicher-Datenbank nicht geschlossen");
  }
  FCacheDatabase = nullptr;
  FCacheSession.reset();
}
