// Tables whose whole definition the program holds (its logs) are kept to
// it. A field or index definition the files hold otherwise, from a damaged
// byte, a repair that guessed or an index the program never makes, would
// refuse or misplace the rows the program stores next; the table is made
// over to the program's own definition with every row, and that is told.
// The files as they were are kept beside it first, and a make-over that
// could not carry every value as it was gives way to a new table.
#pragma once

#include <cstdint>
#include <exception>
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

// The field that tells whether a row reached its receiver, with the texts
// that tell how many rows of kept files had not (%s their count) or that
// this cannot be read; an empty Field for tables without it.
struct TOwnSentFlag {
  std::string Field;
  const char* Unsent = nullptr;
  const char* Unknown = nullptr;
};

// The primary index comes first among the indexes; its first field is a
// number, which a row that shares the primary key with another takes anew.
struct TOwnTableDefinition {
  std::vector<TOwnField> Fields;
  std::vector<TOwnIndex> Indexes;
  TOwnTableProperties Properties;
  TOwnTableTexts Texts;
  TOwnSentFlag Sent;
};

// What the check of a table at start kept and has to tell: the table name
// of the files kept as they were (empty while none) and the sentences of
// the one box that tells it, in order.
struct TKeptReport {
  std::string Copy;
  std::string Told;
  void Add(const std::string& Sentence) {
    if (!Sentence.empty()) Told += (Told.empty() ? "" : " ") + Sentence;
  }
};

// Whether an engine refusal has its cause outside the table's files (a
// lock, rights, a full drive, memory): the files may be whole, and the
// operator mends the cause. Any other refusal means the files cannot be
// used as they are.
bool CauseLiesOutsideTheFiles(const std::exception& Error);
// The closed table's files copied as they are into a table of their own
// beside it, named with "_Alt" after the table's name, or, while an earlier
// copy holds that name, "_Alt2", "_Alt3", ...; the copy's table name. A copy
// that fails leaves no file of it behind, is told with what to do, and ends
// the operation silently.
std::string KeepFilesAsTheyWere(const TVersoTable& Table, const TOwnTableTexts& Texts);
// Whether the stored fields are Own's but for the field named Missing.
bool HoldsOwnFieldsWithout(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& Missing);
// Makes sure the closed table opens: one the engine refuses for a cause
// in its files is repaired, its files as they were kept beside; where the
// repair cannot make it open, a new empty table of Own's definition takes
// its place. What it did goes to the report (and the diagnostic log);
// nothing when the table opened as it was. A refusal whose cause lies
// outside the files reaches the caller.
void KeepOpenable(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report);
// The files as they were kept (unless the report holds a copy already),
// a new empty table of Own's definition in their place, and the report
// told so with Cause (a text with %s for the table name) and how many rows
// of the kept files had not been sent.
void StartAnewKept(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report, const char* Cause);
// Shows the report in one box, also written to the diagnostic log; nothing
// when there is nothing to tell. Kept files are noted beside the table
// until this box has told them.
void TellKept(const TVersoTable& Table, const TOwnTableDefinition& Own, const TKeptReport& Report);
// Adds to the report the kept files that an earlier start noted and could
// not tell (it was cut short before its box), with their unsent rows.
void TellKeptBefore(const TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report);
// The table object's field and index definitions replaced by Own's.
void DefineOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own);
// The same, and the table created by them with Own's properties.
void CreateOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own);
// Alters the closed table to the definitions the table object holds, with
// the program's properties and every row.
void AlterToOwnProperties(TVersoTable& Table, const TOwnTableProperties& Properties);
// Makes the closed table that Table names over to Own when its stored
// fields or indexes differ, keeping every row (rows sharing a primary key
// get numbers of their own); true when it did, and the report says so.
// The files as they were are kept first. Where a stored field of the
// program's cannot be read as the program defines it (another type or
// size, hidden), or a row made over does not hold the values it was read
// with, a new empty table takes the old one's place (see StartAnewKept).
// Engine errors reach the caller.
bool MakeOverToOwn(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report);
// The same, told at once in one box and the diagnostic log.
bool KeepOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own);
