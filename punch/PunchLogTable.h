// The punch log: one row per punch the online client stored, with whether it
// reached the receiver. Its schema, its creation and the defaults of a new
// row; the table's column names are part of the stored format.
#pragma once

#include <cstdint>
#include <string>

class TVersoTable;

// No time of day recorded for a punch.
constexpr std::int32_t PunchLogNoTime = 360000001;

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
