// The box that tells the operator that the program ends because its start
// could not go on.
#pragma once

#include <string>

// Shown once the main window, and its translator with it, is gone: a
// translator of its own, over the table ATablePath, gives the box the
// operator's language ALanguage. ACaption is the program's name. A table
// that cannot be read leaves the box in German, with the reason logged.
void TellProgramEnds(const std::string& ACaption, const std::string& ATablePath, int ALanguage);
