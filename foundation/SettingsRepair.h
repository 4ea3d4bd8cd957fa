// Settings files mended at the start. A value that holds a character the
// ini writer refuses (a NUL) would make every save of its key fail, and a
// list section would be erased up to it: such lines are taken out of the
// file, after the file as it was is kept beside it as a numbered backup, so
// that their values read as their defaults and everything else is saved as
// usual. One box tells the operator which entries were reset and where the
// file as it was lies.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/IniFiles.h"

struct TSettingsRepair {
  std::string File;
  // The entries reset, as "[section] key"; empty when the file was sound.
  std::vector<std::string> Entries;
  // Where the file as it was is kept; empty when it could not be kept.
  std::string Backup;
  // Why the file was not kept or not mended (it then stays as it was, and
  // its damaged values are refused when saved); empty when it was mended.
  std::string Failure;
};

// Finds the damaged lines of the file; when there are any, keeps the file
// (KeepNumberedBackup) and takes them out of it. Nothing raises.
TSettingsRepair RepairSettingsFile(const std::string& AFileName, TIniFileMode AMode);
// One error box, owned by AOwnerWindow, for a repair with entries: the
// file, the entries reset, and the backup or why there is none; logged too.
// Nothing for a sound file.
void TellSettingsRepair(const TSettingsRepair& ARepair, void* AOwnerWindow = nullptr);
