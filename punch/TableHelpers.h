// The routines through which the program touches its tables: open and
// close with the program's own error boxes, the German text of an engine
// error, emptying a table that others may hold, the next free key number,
// exclusive-access tests and field-by-field copies between tables of
// different structure. Engine errors become database boxes; where the
// caller cannot go on, the operation ends with the silent abort.
#pragma once

#include <cstdint>
#include <string>

class TVersoTable;
class EVersoEngineError;

// The competition configuration table's password: creating that table
// needs it, and so does a session that opens it.
extern const char* const WKCfgPassword;

// Every field of A that B has by name is copied into B (B editing or
// inserting); values convert as variants do.
void CopyFieldValues(const TVersoTable& A, TVersoTable& B);
// True when every field of A is in B under its name with the same type.
bool SameFieldTypes(const TVersoTable& A, const TVersoTable& B);
// The database box for the engine's code, naming the file and its folder
// (AFolder, else the folder the error names) and, where the cause lies with
// the folder's rights or its drive's space, what the operator can do; after
// an access conflict the default session starts afresh.
void ShowEngineError(void* AOwner, const EVersoEngineError& E, const std::string& AName,
                     const std::string& AFolder = {});
// What the operator can do about a system error (errno) met writing in
// AFolder: make room on its drive or give rights; empty when neither helps.
std::string AdviceForSystemError(int ASystemError, const std::string& AFolder, const std::string& ATableName);
// Opens and refreshes the table; a database error is shown and ends the
// operation silently; other exceptions pass unchanged.
void OpenTableChecked(TVersoTable& ATable);
// The same for a table the program must write: one that opens only for
// reading is closed again and told with its folder and what to do, and the
// operation ends silently.
void OpenTableForWriting(TVersoTable& ATable);
// 0 when the table closed, -1 when it failed (an engine error is shown).
int CloseTableChecked(TVersoTable& ATable);
// Closes the table on every way out of a pass over its rows.
struct TCloseOnExit {
  TVersoTable& Table;
  ~TCloseOnExit() { CloseTableChecked(Table); }
};
// Deletes every row of the open table, which needs exclusive access for a
// moment; refused, it shows why and ends the operation. Either way the
// table is open again afterwards (and locked again when it was).
bool EmptyTableExclusive(TVersoTable& ATable, bool AIsLocked);
// B closes and takes A's folder, table name, index name and exclusive flag.
void CopyTableLink(const TVersoTable& A, TVersoTable& B);
// Copies the table ATableName of the folder ADatabaseName with all its rows
// to ANewTableName in ANewDatabaseName, replacing a table of that name
// there. False when there is no such table to copy; a copy that fails
// raises the engine's error (a full disk, a lock), and nothing is shown.
bool CopyTableFile(const std::string& ATableName, const std::string& ADatabaseName,
                   const std::string& ANewTableName, const std::string& ANewDatabaseName);
// True when the table opens exclusively (opened and closed again).
bool CanOpenExclusive(const std::string& ATableName, const std::string& ADatabaseName);
// The highest value of the key AFieldName (empty: the primary key's first
// field) plus one, at least AMin.
std::int32_t NextFreeNumber(const TVersoTable& ATable, const std::string& AFieldName, std::int32_t AMin);
// The same for the primary key, read from the open table itself when it
// shows all its rows in that order; the table is left on its last row then.
std::int32_t NextFreeNumberMovingToLast(TVersoTable& ATable, std::int32_t AMin);
// Closes the table and points it at ADatabaseName, shared, on the primary
// index.
void RelinkTable(TVersoTable& ATable, const std::string& ADatabaseName);
