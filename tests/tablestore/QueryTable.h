// The table "Runs" of the query tests: a number, a chip (nullable, indexed
// non-unique), a small integer (indexed descending), a name (indexed with
// case), a town (indexed without case), a flag (no index) and a compound
// index over chip and name. "Plain" has the same fields and only the
// automatic index, so every filter on it reads records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"

namespace querytable {

// Builds the "Runs" table and its rows for tests derived from TsRunsTable. A test calls CreateRuns
// first; it sets up engine, session and database, creates the table from QueryFields and
// QueryIndexes, and opens the shared Cursor. AppendRun then turns a TRun into record bytes through
// RunRecord and appends them, and NrOf reads the number back out of a record. The field and index
// constants must stay in step with those two lists.
inline constexpr std::uint16_t NrField = 1;
inline constexpr std::uint16_t ChipField = 2;
inline constexpr std::uint16_t SmallField = 3;
inline constexpr std::uint16_t NameField = 4;
inline constexpr std::uint16_t TownField = 5;
inline constexpr std::uint16_t FlagField = 6;
// Each position is the slot that QueryIndexes fills, so moving an index there means changing its
// constant here. The positions hold only for a table created with its secondary indexes.
inline constexpr std::uint8_t ChipIndexPos = 1;
inline constexpr std::uint8_t SmallIndexPos = 2;
inline constexpr std::uint8_t NameIndexPos = 3;
inline constexpr std::uint8_t TownIndexPos = 4;
inline constexpr std::uint8_t ChipNameIndexPos = 5;

inline std::vector<TVersoFieldDefinition> QueryFields() {
  using enginetest::Field;
  return {Field(NrField, "Nr", 6),          Field(ChipField, "Chip", 6),
          Field(SmallField, "Small", 5),    Field(NameField, "Name", 1, 10),
          Field(TownField, "Town", 1, 8),   Field(FlagField, "Flag", 4)};
}

// With false, only slot 0 names a key field, which matches the index count of zero that CreateRuns
// then passes.
inline TVersoIndexSlots QueryIndexes(bool WithSecondary) {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = NrField;
  if (!WithSecondary) return slots;
  slots[1].IndexName = "ChipIndex";
  slots[1].KeyFields[0] = ChipField;
  slots[2].IndexName = "SmallDesc";
  slots[2].KeyFields[0] = SmallField;
  slots[2].KeyDescending = true;
  slots[3].IndexName = "NameIndex";
  slots[3].KeyFields[0] = NameField;
  slots[4].IndexName = "TownNoCase";
  slots[4].KeyFields[0] = TownField;
  slots[4].KeyCaseInsensitive = true;
  // Chip leads and Name follows, so entries sort by name only within one chip. Slot 1 leads with
  // Chip as well.
  slots[5].IndexName = "ChipName";
  slots[5].KeyFields[0] = ChipField;
  slots[5].KeyFields[1] = NameField;
  return slots;
}

// Counts slots 1 to 5 and leaves out slot 0; an index added to QueryIndexes needs this count
// raised too.
inline constexpr std::int32_t SecondaryCount = 5;

// Chip and Small tell null from zero, but a TRun cannot ask for a stored empty string, since
// RunRecord turns an empty Name or Town into null.
struct TRun {
  std::int32_t Nr = 0;
  std::optional<std::int32_t> Chip;
  std::optional<std::int16_t> Small;
  std::string Name;  // empty: null
  std::string Town;
  bool Flag = false;
};

inline std::vector<std::uint8_t> RunRecord(TVersoCursor& Cursor, const TRun& Run) {
  std::vector<std::uint8_t> record(Cursor.RecordSize(), 0);
  Cursor.InitRecord(record.data());
  std::uint8_t value[16] = {};
  PutInt32LE(value, Run.Nr);
  Cursor.PutField(NrField, record.data(), value);
  // The buffer is shared by the fields and keeps its old bytes when Chip is absent: after Nr 5 it
  // still holds 5. The null pointer given to PutField is what makes the field null.
  if (Run.Chip) PutInt32LE(value, *Run.Chip);
  Cursor.PutField(ChipField, record.data(), Run.Chip ? value : nullptr);
  if (Run.Small) PutInt16LE(value, *Run.Small);
  Cursor.PutField(SmallField, record.data(), Run.Small ? value : nullptr);
  Cursor.PutField(NameField, record.data(),
                  Run.Name.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(Run.Name.c_str()));
  Cursor.PutField(TownField, record.data(),
                  Run.Town.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(Run.Town.c_str()));
  PutWordLE(value, Run.Flag ? 1 : 0);
  Cursor.PutField(FlagField, record.data(), value);
  return record;
}

inline std::int32_t NrOf(TVersoCursor& Cursor, const std::uint8_t* Record) {
  std::uint8_t value[4] = {};
  bool blank = false;
  Cursor.GetField(NrField, Record, value, blank);
  // A null number reads as -1, so a row really numbered -1 could not be told from it.
  return blank ? -1 : GetInt32LE(value);
}

// A cursor open on a new "Runs" table in a folder of its own.
class TsRunsTable : public ::testing::Test {
protected:
  void CreateRuns(bool WithSecondary) {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Db = Session->OpenDatabase("", Folder.Path(), false);
    TVersoTableProperties properties;
    properties.IndexPageSize = 1024;
    TVersoCursor creator(Db);
    creator.SetTableName("Runs");
    creator.Exclusive = true;
    CreateTable(creator, properties, false, QueryFields(), WithSecondary ? SecondaryCount : 0,
                QueryIndexes(WithSecondary), false);
    // CreateTable leaves the exclusive creating cursor closed, so this second one can open the
    // table for the test.
    Cursor = std::make_unique<TVersoCursor>(Db);
    Cursor->SetTableName("Runs");
    Cursor->OpenCursor();
  }

  void AppendRun(const TRun& Run) {
    std::vector<std::uint8_t> record = RunRecord(*Cursor, Run);
    Cursor->AppendRecord(record.data(), true, true, false, false, false);
  }

  // Members are destroyed in reverse order: the cursor goes before the engine it works through,
  // and the folder goes last.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
};

}  // namespace querytable
