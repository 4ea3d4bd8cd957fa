// The punch log: one row per punch the online client stored, with whether it
// reached the receiver. Its schema, its creation and the defaults of a new
// row; the table's column names are part of the stored format.
#pragma once

#include <cstdint>
#include <string>

class TVersoTable;

// "PunchLog", followed by the stage number when there is one.
std::string GetPunchLogDBName(std::int32_t Etappe);
// Creates the empty punch log ATablename in the folder AWKVerz, replacing a
// table of that name; opened and closed once to prove it readable.
void CreatePunchLogDB(const std::string& AWKVerz, const std::string& ATablename);
// The defaults of a row being appended: not transferred, no time. A failure
// is shown as an inconsistent database and the append goes on.
void InitPunchLogRec(TVersoTable& ATable);
// Rows without an op type get one from their code: 999 finish, else control.
void FillPunchLogOpTyp(TVersoTable& ATable);
// Makes the closed punch log that PunchLogDB names over to the program's
// own fields and index when the stored ones differ (a damaged byte, a
// repair that guessed, an index the program never makes), keeping every
// row (rows sharing an IdNr get numbers of their own) and telling it in
// one box and the diagnostic log; true when it did. Engine errors reach
// the caller.
bool KeepOwnPunchLogDefinition(TVersoTable& PunchLogDB);
// Brings the closed punch log that PunchLogDB names to the current
// structure. A log the engine refuses as damaged is repaired first, its
// files as they were kept beside (a new log takes its place where the
// repair cannot make it open). A log whose fields are exactly the
// program's but for the op type gets the field in place, every row kept.
// Then any other difference from the program's definition is made over to
// it (see KeepOwnPunchLogDefinition), and rows without an op type get one
// from their code. A log of the program's definition is left alone, and so
// is one whose structure cannot be read for another reason than damage
// (opening it reports why). A refused alteration (another program holds
// the log) is shown and ends the operation; the log stays as it was.
// Always true.
bool UpdatePunchLogDB(TVersoTable& PunchLogDB);
// Points PunchLogDB at ATableName in AFolder and makes sure a punch log of
// the current structure is there: created when missing, upgraded when old.
// The table object is left closed. What the box told of kept files (empty
// when nothing); an engine error whose cause lies outside the files (a
// folder without write rights, a full drive, a lock) is shown and ends the
// operation.
std::string CheckPunchLogDB(const std::string& AFolder, const std::string& ATableName, TVersoTable& PunchLogDB);
