// A table shaped like the program's punch log, for the engine's tests and
// its benchmark: the punch log's seven columns (IdNr the unique primary
// key) plus the receiving client's name, and a second index over the chip
// number, as a lookup by chip needs. Rows are made from their IdNr alone,
// so that a reader can tell what every row must hold.
//
// Header-only and free of the test framework: the benchmark includes it
// as well.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FieldDefinition.h"

namespace punchtable {

// Field numbers, in the order of the table.
inline constexpr std::uint16_t FieldIdNr = 1;
inline constexpr std::uint16_t FieldTransOK = 2;
inline constexpr std::uint16_t FieldOpTyp = 3;
inline constexpr std::uint16_t FieldChipStempelP = 4;
inline constexpr std::uint16_t FieldChipStempelTag = 5;
inline constexpr std::uint16_t FieldChipStempel = 6;
inline constexpr std::uint16_t FieldChipNr = 7;
inline constexpr std::uint16_t FieldClient = 8;
inline constexpr std::uint16_t ClientLength = 20;

// Index positions.
inline constexpr std::uint8_t PrimaryIndexPos = 0;
inline constexpr std::uint8_t ChipNrIndexPos = 1;
inline constexpr const char* ChipNrIndexName = "ChipNrIdx";

// How many distinct chips the rows share: a chip punches many controls.
inline constexpr std::int32_t ChipCount = 5000;
inline constexpr std::int32_t FirstChipNr = 2000000;

struct TPunchRow {
  std::int32_t IdNr = 0;
  bool TransOK = false;
  std::int16_t OpTyp = 0;
  std::int16_t ChipStempelP = 0;
  std::int16_t ChipStempelTag = 0;
  std::int32_t ChipStempel = 0;
  std::int32_t ChipNr = 0;
  std::string Client;

  friend bool operator==(const TPunchRow&, const TPunchRow&) = default;
};

inline std::vector<TVersoFieldDefinition> PunchLogFields() {
  using enginetest::Field;
  return {Field(FieldIdNr, "IdNr", vdtInteger),
          Field(FieldTransOK, "TransOK", vdtBoolean),
          Field(FieldOpTyp, "opTyp", vdtSmallInt),
          Field(FieldChipStempelP, "ChipStempelP", vdtSmallInt),
          Field(FieldChipStempelTag, "ChipStempelTag", vdtSmallInt),
          Field(FieldChipStempel, "ChipStempel", vdtInteger),
          Field(FieldChipNr, "ChipNr", vdtInteger),
          Field(FieldClient, "Client", vdtString, ClientLength)};
}

// The unique primary index on IdNr and the non-unique one on ChipNr.
inline TVersoIndexSlots PunchLogIndexes() {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = FieldIdNr;
  slots[0].KeyUnique = true;
  slots[1].IndexName = ChipNrIndexName;
  slots[1].KeyFields[0] = FieldChipNr;
  return slots;
}

// Creates the table on a closed cursor that names it (the cursor is made
// exclusive for the creation and left closed, not exclusive).
inline void CreatePunchLogTable(TVersoCursor& Cursor) {
  Cursor.Exclusive = true;
  CreateTable(Cursor, TVersoTableProperties{}, true, PunchLogFields(), 1, PunchLogIndexes(),
              false);
  Cursor.Exclusive = false;
}

// The row with that IdNr: rows of one chip are spread over the whole run.
inline TPunchRow PunchRowFor(std::int32_t IdNr) {
  TPunchRow row;
  row.IdNr = IdNr;
  row.TransOK = IdNr % 3 != 0;
  row.OpTyp = static_cast<std::int16_t>(IdNr % 11 == 0 ? 9 : 0);
  row.ChipStempelP = static_cast<std::int16_t>(31 + IdNr % 200);
  row.ChipStempelTag = static_cast<std::int16_t>(IdNr % 7);
  // Products in 64 bits: IdNr * 7919 leaves 32 bits from 271,183 rows on.
  const std::int64_t id = IdNr;
  row.ChipStempel = static_cast<std::int32_t>(3600000 + (id * 37) % 4000000);
  row.ChipNr = static_cast<std::int32_t>(FirstChipNr + (id * 7919) % ChipCount);
  row.Client = "Ziel " + std::to_string(IdNr % 8);
  return row;
}

// A new record (InitRecord) with the row's values in the program's seven
// punch-log columns (the client's name left empty), ready to append.
inline void FillPunchLogColumns(TVersoCursor& Cursor, std::uint8_t* Record, const TPunchRow& Row) {
  Cursor.InitRecord(Record);
  std::uint8_t value[8];
  auto putInt32 = [&](std::uint16_t Field, std::int32_t Value) {
    PutInt32LE(value, Value);
    Cursor.PutField(Field, Record, value);
  };
  auto putInt16 = [&](std::uint16_t Field, std::int16_t Value) {
    PutInt16LE(value, Value);
    Cursor.PutField(Field, Record, value);
  };
  putInt32(FieldIdNr, Row.IdNr);
  PutWordLE(value, Row.TransOK ? 1 : 0);
  Cursor.PutField(FieldTransOK, Record, value);
  putInt16(FieldOpTyp, Row.OpTyp);
  putInt16(FieldChipStempelP, Row.ChipStempelP);
  putInt16(FieldChipStempelTag, Row.ChipStempelTag);
  putInt32(FieldChipStempel, Row.ChipStempel);
  putInt32(FieldChipNr, Row.ChipNr);
}

// A new record (InitRecord) with the row's values, ready to append.
inline void FillPunchRecord(TVersoCursor& Cursor, std::uint8_t* Record, const TPunchRow& Row) {
  FillPunchLogColumns(Cursor, Record, Row);
  Cursor.PutField(FieldClient, Record, reinterpret_cast<const std::uint8_t*>(Row.Client.c_str()));
}

// The row a record holds in the program's seven punch-log columns (null
// fields read as zero).
inline TPunchRow ReadPunchLogColumns(TVersoCursor& Cursor, const std::uint8_t* Record) {
  std::uint8_t value[8] = {};
  bool blank = false;
  auto get = [&](std::uint16_t Field) -> const std::uint8_t* {
    std::memset(value, 0, sizeof value);
    Cursor.GetField(Field, Record, value, blank);
    return value;
  };
  TPunchRow row;
  row.IdNr = GetInt32LE(get(FieldIdNr));
  row.TransOK = GetWordLE(get(FieldTransOK)) != 0;
  row.OpTyp = GetInt16LE(get(FieldOpTyp));
  row.ChipStempelP = GetInt16LE(get(FieldChipStempelP));
  row.ChipStempelTag = GetInt16LE(get(FieldChipStempelTag));
  row.ChipStempel = GetInt32LE(get(FieldChipStempel));
  row.ChipNr = GetInt32LE(get(FieldChipNr));
  return row;
}

// The row a record holds (null fields read as zero and empty).
inline TPunchRow ReadPunchRecord(TVersoCursor& Cursor, const std::uint8_t* Record) {
  TPunchRow row = ReadPunchLogColumns(Cursor, Record);
  std::uint8_t client[ClientLength + 1] = {};
  bool blank = false;
  Cursor.GetField(FieldClient, Record, client, blank);
  row.Client = reinterpret_cast<const char*>(client);
  return row;
}

// Every row's value of the BLOB field NoteField by IdNr, read from the
// start in the cursor's current order.
inline std::map<std::int32_t, std::string> ReadNotesByIdNr(TVersoCursor& Cursor, std::uint16_t NoteField) {
  std::map<std::int32_t, std::string> notes;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    const std::int32_t size = Cursor.OpenBlob(NoteField, record.data(), BlobOpenRead);
    std::string note(static_cast<std::size_t>(size), '\0');
    Cursor.GetBlob(NoteField, record.data(), false, size, reinterpret_cast<std::uint8_t*>(note.data()), 0);
    Cursor.FreeBlob(NoteField, record.data());
    notes[ReadPunchLogColumns(Cursor, record.data()).IdNr] = note;
  }
  return notes;
}

// A search key over one integer key field: the not-null byte and the
// value's key form (room for the longest key, as SetToKey reads).
inline std::vector<std::uint8_t> IntegerKey(std::int32_t Value) {
  std::vector<std::uint8_t> key(MaxCursorKeyBuffer, 0);
  key[0] = 1;
  IntegerToKeyBytes(Value, key.data() + 1);
  return key;
}
inline constexpr std::int32_t IntegerKeyLength = 5;

}  // namespace punchtable
