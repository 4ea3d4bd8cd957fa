// Structure operations of a table. The cursor they get says which table
// (its TableName) in which directory (its database manager): the checks of
// index and table definitions, creation of the three files, alteration,
// deletion, renaming and emptying. They are free functions over TVersoCursor (the
// cursor's own class keeps the lifecycle and the record road); each first
// commits a running transaction of the database and then checks what it
// needs of the cursor (closed or open, exclusive, writable).
//
// Index definitions are handed over as 32 slots: 0 the primary index, 1 to
// NumberOfIndexes the secondary ones, 31 the full-text index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/base/LocaleStrings.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/format/FileFormats.h"

class TVersoCursor;

// The table-wide values of a new table.
struct TVersoTableProperties {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  // -1 means 0.
  std::int32_t LastAutoIncID = -1;
  // nullptr: the engine's default stop words.
  const TVersoLocaleStringList* TextIndexStopWords = nullptr;
  // An empty set (all zero): the engine's default set.
  TVersoCharSet TextIndexSpaceChars{};
  TVersoCharSet TextIndexIncludeChars{};
};

using TVersoIndexSlots = std::vector<TVersoIndexDefinition>;  // 32 entries

// Every operation raises EVersoEngineError naming the table and database,
// and where one is at fault the field or index.

// Slots 0 to NumberOfIndexes, then 31: names (10022, 10027), key fields
// (10023, 12292), key size (10026); stores KeyFieldCount and KeySize. A
// primary slot without key fields becomes the record-ID index.
void CheckIndexDefinitions(const TVersoCursor& Cursor, std::int32_t IndexPageSize,
                           const std::vector<TVersoFieldDefinition>& Fields,
                           std::int32_t NumberOfIndexes, TVersoIndexSlots& Indexes);
// Password (10015), locale (15878), field count (9492), page size and
// secondary count (9487), BLOB block size (9498), then the field checks
// (CheckFieldDefinitions, tablestore/cursor/FieldChecks.h) and the index
// checks above. The sizes must already be rounded up to multiples of 8.
void CheckTableDefinitions(const TVersoCursor& Cursor, const TVersoTableProperties& Properties,
                           bool AssignOffsets, bool AllowExpressionFields,
                           std::vector<TVersoFieldDefinition>& Fields,
                           std::int32_t NumberOfIndexes, TVersoIndexSlots& Indexes);
// 4096, 8192 or 16384: the page size that suits the largest key.
std::int32_t GetMaxPageSize(const std::vector<TVersoFieldDefinition>& Fields,
                            std::int32_t NumberOfIndexes, const TVersoIndexSlots& Indexes);
// Rounded up to a multiple of 8.
std::int32_t RoundToMultipleOf8(std::int32_t Value);

// Creates the table's files on a closed cursor (10253 unless exclusive,
// 11013 read-only, 13060 when the table exists and OverwriteExisting is
// false). With LeaveOpen the cursor ends open on the new table, else
// closed. A failed creation leaves no files behind.
void CreateTable(TVersoCursor& Cursor, TVersoTableProperties Properties, bool OverwriteExisting,
                 std::vector<TVersoFieldDefinition> Fields, std::int32_t NumberOfIndexes,
                 TVersoIndexSlots Indexes, bool LeaveOpen);
// Closed cursor (10031). 11010 when the table has no data file, 12036 for a
// foreign file, 10498 for an encrypted table without its password, 11013
// while the table is in use.
void DeleteTable(TVersoCursor& Cursor);
// As DeleteTable; the files take NewTableName in the same directory. 13060
// when a table of that name exists already (it would be overwritten).
void RenameTable(TVersoCursor& Cursor, const std::string& NewTableName);
// Open, exclusive, writable cursor: every record and key goes, the files
// are cut back to their headers and definitions; the definitions and the
// full-text parameters stay. The cursor ends before the first record.
void EmptyTable(TVersoCursor& Cursor);
// Clears the index file's header (roots 0, no free page) and drops its
// buffers, keeping the definitions. Open cursor.
void EmptyIndex(TVersoCursor& Cursor);

class TVersoEngineManager;

// Forces a disk file's content to the disk (raises when it cannot), so that
// a power loss after a rename that relies on it finds it whole.
void ForceTableFileToDisk(const std::string& FileName);

// Puts the files of a rebuilt table (WorkDirectory + WorkName + each
// extension) in place of the table's (Directory + TableName). The old files
// stay until the new ones are in place: the new files are first moved into
// Directory under staging names (copied when WorkDirectory lies on another
// file system) and forced to the disk, then every earlier backup is deleted
// and the old ones are set aside under the backup extensions (with
// SuppressBackups too, so that a death leaves them where a restore looks;
// they are deleted at the very end, and earlier backups do not survive
// either way), then the staged files take
// the table's names and the folder is forced. A failure at any step puts
// the old files back, removes what was staged and raises; the work files
// not yet moved stay where they were. Directories end with the delimiter;
// no file of either table may be open.
void ReplaceTableFiles(TVersoEngineManager& Engine, bool IsMemory, const std::string& Directory,
                       const std::string& TableName, const std::string& WorkDirectory,
                       const std::string& WorkName, bool SuppressBackups);

// How far an alteration must rebuild the table.
enum class TVersoAlterKind { PropertiesOnly, IndexRebuild, FullRebuild };

// What a table holds now or is to hold: the compared values of an
// alteration. Fields and indexes as checked (sizes computed, 32 slots).
struct TVersoTableStructure {
  TVersoTableProperties Properties;
  std::vector<TVersoFieldDefinition> Fields;
  std::int32_t NumberOfIndexes = 0;
  TVersoIndexSlots Indexes;
  std::vector<std::string> StopWords;
};

// Full rebuild when the encryption, password, page or block size, locale,
// field count or any field's stored shape differs (names and descriptions
// do not count); else an index rebuild when the secondary count, the
// full-text parameters or any index definition differs; else properties.
TVersoAlterKind DecideAlterKind(const TVersoTableStructure& Old, const TVersoTableStructure& New);

class TVersoDatabaseManager;

// The structure and properties of the table of an open cursor.
TVersoTableStructure ReadTableStructure(TVersoCursor& Cursor);
// Where a work table for rebuilding the cursor's table goes; Opened is set
// when a database was opened for it, which the caller closes afterwards.
TVersoDatabaseManager& WorkDatabaseFor(TVersoCursor& Cursor, TVersoDatabaseManager*& Opened);

// Changes a closed table's structure or properties (closed, exclusive,
// writable cursor: 10031, 10253, 11013). LastAutoIncID -1, nullptr stop
// words and empty character sets keep the table's values.
//
// A change of properties only rewrites definitions and header in place.
// Any rebuild (index rebuilds too) builds a work table, copies the live
// records at the record level (fields matched by FieldNum and converted,
// RecordID kept, keys inserted into every index), and only a copy that ran
// to the end puts the new files in place through ReplaceTableFiles; the
// previous files stay as backups unless SuppressBackups. Data loss goes to
// the cursor's OnDataLost (with SendDataLost; cause 1 key violation, 3 field
// dropped, 4 value not converted), progress to OnProgress (with
// SendProgress). A stopped copy deletes the work table and leaves the table
// as it was. A CURRENT_DATE, CURRENT_TIME or CURRENT_TIMESTAMP default
// fills a copied record with the moment of the rebuild; BLOB values are
// copied into chains of the new table (a value of another type becomes a
// BLOB of its bytes; a BLOB turned into another type is lost, cause 4).
// Not built yet: a full-text index over fields (9482, nothing changed).
void AlterTable(TVersoCursor& Cursor, TVersoTableProperties Properties, bool SuppressBackups,
                bool SendProgress, bool SendDataLost, std::vector<TVersoFieldDefinition> Fields, std::int32_t NumberOfIndexes,
                TVersoIndexSlots Indexes);
