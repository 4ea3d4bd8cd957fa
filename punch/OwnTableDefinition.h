// Tables whose whole definition the program holds (its logs) are kept to
// it. A field or index definition the files hold otherwise, from a damaged
// byte, a repair that guessed or an index the program never makes, would
// refuse or misplace the rows the program stores next; the table is made
// over to the program's own definition with every row, and that is told.
// The files as they were are kept beside it first, and a make-over that
// could not carry every value as it was gives way to a new table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datasets/engine/VersoDefs.h"

class TVersoTable;

struct TOwnField {
  std::string Name;
  TFieldType Type;
  std::int32_t Size;
};

struct TOwnIndex {
  std::string Name;
  std::string Fields;
  TIndexOptions Options;
  TIndexCompression Compression;
};

// The table properties the program makes and alters the table with.
struct TOwnTableProperties {
  std::int32_t LocaleId;
  std::uint16_t UserMajor;
  std::int32_t IndexPageSize;
  std::int32_t BlobBlockSize;
};

// The box's caption, the rebuild's text (%s the table name) and the text
// added when rows got key numbers of their own (%s their count).
struct TOwnTableTexts {
  const char* Caption;
  const char* Rebuilt;
  const char* Renumbered;
};

// The primary index comes first among the indexes; its first field is a
// number, which a row that shares the primary key with another takes anew.
struct TOwnTableDefinition {
  std::vector<TOwnField> Fields;
  std::vector<TOwnIndex> Indexes;
  TOwnTableProperties Properties;
  TOwnTableTexts Texts;
};

// The closed table's files copied as they are into a table of their own
// beside it, named with "_Alt" after the table's name, or, while an earlier
// copy holds that name, "_Alt2", "_Alt3", ...; the copy's table name. A copy
// that fails leaves no file of it behind, is told with what to do, and ends
// the operation silently.
std::string KeepFilesAsTheyWere(const TVersoTable& Table, const TOwnTableTexts& Texts);
// Whether the stored fields are Own's but for the field named Missing.
bool HoldsOwnFieldsWithout(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& Missing);
// Makes sure the closed table opens: one the engine refuses as damaged is
// repaired, its files as they were kept beside; where the repair cannot
// make it open, a new empty table of Own's definition takes its place.
// What is to be told (logged already, shown by KeepOwnDefinition); empty
// when the table opened as it was. Other engine errors reach the caller.
std::string KeepOpenable(TVersoTable& Table, const TOwnTableDefinition& Own);
// The table object's field and index definitions replaced by Own's.
void DefineOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own);
// The same, and the table created by them with Own's properties.
void CreateOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own);
// Alters the closed table to the definitions the table object holds, with
// the program's properties and every row.
void AlterToOwnProperties(TVersoTable& Table, const TOwnTableProperties& Properties);
// Makes the closed table that Table names over to Own when its stored
// fields or indexes differ, keeping every row (rows sharing a primary key
// get numbers of their own) and telling it in one box and the diagnostic
// log; true when it did. The files as they were are kept first. Where a
// stored field of the program's cannot be read as the program defines it
// (another type or size, hidden), or a row made over does not hold the
// values it was read with, a new empty table takes the old one's place and
// the box says where the old files lie. ToldBefore (what KeepOpenable did)
// goes first in the same box, or alone when nothing more is to be told.
// Engine errors reach the caller.
bool KeepOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& ToldBefore = {});
