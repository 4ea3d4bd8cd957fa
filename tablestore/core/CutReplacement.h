// A replacement of a table's files (the rebuild of an alteration or a
// repair) sets the old files aside under the backup extensions and moves the
// staged ".new" files into their names. A kill between those renames leaves
// the rows only aside and staged; the table's next lookup or open finishes
// the replacement here, below the sessions that look for and open tables.
#pragma once

#include <string>

class TVersoEngineManager;

// Finishes a replacement of the table's files on the disk that a kill or a
// power cut stopped between setting the first file aside and installing
// the last rebuilt one (the rebuilt files wait staged with ".new"); true
// when it did. A replacement not begun, or done, is left alone. Raises the
// engine's error of a rename that fails.
bool FinishCutReplacement(TVersoEngineManager& Engine, const std::string& Directory, const std::string& TableName);
