// The lowest part of a cursor: what it holds of the open table. Its
// identity (the database and table names), how it was asked to open, the
// table manager it shares with the table's other users, the table's locale
// and record size, the field mapping, the change stamps it last saw, and
// its own record and page buffers. Every other part of the cursor builds on
// these; the parts above are, in order: the active index
// (CursorActiveIndex.h), the filters (CursorFilters.h), the position
// (CursorPosition.h), the record path (CursorRecords.h) and the work on
// whole tables (CursorTableWork.h), with TVersoCursor (Cursor.h) on top.
// Each part reaches the parts above it through Self().
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tablestore/base/HandleObjects.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/Digests.h"
#include "tablestore/core/Locales.h"
#include "tablestore/cursor/CursorFieldMap.h"
#include "tablestore/cursor/CursorKeyRanges.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/SessionManager.h"

class TObject;
class TVersoDatabaseManager;
class TVersoTableManager;
class TVersoRecordBuffer;
class TVersoPage;
class TVersoSparseBitmap;
class TVersoIndexTree;
class TVersoKeyComparison;
class TVersoFilter;
class TVersoExprToken;
class TVersoRecordPredicate;
struct TVersoIndexSegment;

// Table names keep at most this many characters.
inline constexpr std::size_t MaxCursorTableNameLength = 60;
// Index position of a cursor on which no index has been selected yet.
inline constexpr std::uint8_t VersoNoIndexPos = 128;
// Capacities of a cursor's handle tables.
inline constexpr std::int32_t MaxCursorFilters = 64;
inline constexpr std::int32_t MaxCursorBlobBuffers = 256;
// The field list of Locate and IndexAvailableForFields.
using TVersoKeyFields = std::array<std::uint16_t, 128>;
// Longest key, the room of the begin and end key buffers.
inline constexpr std::int32_t MaxCursorKeyBuffer = 4106;
// The modes of SaveToStream and LoadFromStream.
inline constexpr std::uint8_t VersoStreamAllRecords = 0;
inline constexpr std::uint8_t VersoStreamCopyRecords = 1;
inline constexpr std::uint8_t VersoStreamChangedRecords = 2;
// The operation kinds a cached-updates error names.
inline constexpr std::uint8_t VersoCacheInsert = 0;
inline constexpr std::uint8_t VersoCacheModify = 1;
inline constexpr std::uint8_t VersoCacheDelete = 2;
// The answers of OnCacheError.
inline constexpr std::uint8_t VersoCacheRaise = 0;
inline constexpr std::uint8_t VersoCacheAbort = 1;
inline constexpr std::uint8_t VersoCacheRetry = 2;
inline constexpr std::uint8_t VersoCacheSkip = 3;
// FieldOrigin keeps at most this many characters.
inline constexpr std::size_t MaxFieldOriginLength = 100;
// Columns of a delimited text the import and export take at most.
inline constexpr std::int32_t MaxTextColumns = 1024;

// A cached-updates write failed: the handler answers how to go on
// (Response as the engine's error hook answers).
using TVersoCacheErrorEvent = std::function<void(
    std::int32_t RecordNumber, std::uint16_t RecordSize, const std::uint8_t* RecordBuffer,
    const std::uint8_t* OldRecordBuffer, const std::exception& E, std::uint8_t OperationType,
    bool Retrying, std::uint8_t& Response)>;

class TCursorTextIndex;
class TCursorBlobs;
class TVersoCursor;

class TCursorTable : public TVersoHandleObject,
                     public TVersoCursorBase,
                     public TVersoExprDataSource {
public:
  // Self is the cursor being built: the parts keep it to reach each other.
  TCursorTable(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorTable() override;
  TCursorTable(const TCursorTable&) = delete;
  TCursorTable& operator=(const TCursorTable&) = delete;

  // --- Kind of open (set before opening) ----------------------------------------------
  // --- Kind of open (set before opening) ----------------------------------------------
  bool Exclusive = false;
  // Requested before opening; also forced on by a read-only table.
  bool ReadOnly = false;
  bool Temporary = false;
  bool SystemOpen = false;
  bool ResultSet = false;
  bool SourceTable = false;
  bool CachedUpdates = false;
  // Header checks are skipped when opening; a repairing cursor selects no
  // index.
  bool Repairing = false;
  bool AlteringStructure = false;
  // Switches of the record write path used while copying records.
  bool SuppressRecordIDs = false;
  bool SuppressTriggers = false;
  bool SuppressFieldTrimming = false;
  // Read operations skip their implicit change detection.
  bool NoCursorChangeDetection = false;
  std::int32_t RecordsToRead = 1;
  std::int32_t ReadAheadRecords = 1;

  // --- Events --------------------------------------------------------------------------------
  // CloseCursor clears the first four.
  TVersoSteppedProgressEvent OnSteppedProgress;
  TVersoLogEvent OnLog;
  TVersoProgressEvent OnProgress;
  TVersoDataLostEvent OnDataLost;
  TVersoCacheErrorEvent OnCacheError;
  // Objects the dataset layer attaches for its callbacks; freed by
  // CloseCursor.
  std::unique_ptr<TObject> CallbackRecordObject;
  std::unique_ptr<TObject> CacheCallbackRecordObject;

protected:
  TVersoCursor& Self() { return FSelf; }
  const TVersoCursor& Self() const { return FSelf; }

  TVersoCursor& FSelf;
  TVersoDatabaseManager* FDatabaseManager;
  TVersoTableManager* FTableManager = nullptr;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FMarkedReadOnly = false;
  std::uint32_t FLocaleID = 0;
  const TVersoCharMap* FCharMap = nullptr;
  std::uint16_t FRecordSize = 0;

  std::uint32_t FDataUpdateStamp = 0;
  std::uint32_t FIndexUpdateStamp = 0;
  std::uint32_t FBlobUpdateStamp = 0;

  std::unique_ptr<TVersoRecordBuffer> FCurrentRecord;
  std::unique_ptr<TVersoRecordBuffer> FLastRecord;
  std::unique_ptr<TVersoRecordBuffer> FScratchRecord;
  std::unique_ptr<TVersoRecordBuffer> FHashRecord;
  std::unique_ptr<TVersoPage> FCurrentPage;
  TCursorFieldMap FFields{FSelf};
};
