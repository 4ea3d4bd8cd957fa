// Settings files mended at the start. A line that holds a character the ini
// writer refuses (a NUL) would make every save of its key fail, and a list
// section would be erased up to it. Such a file is first kept beside itself
// as a numbered backup; then each such line is mended to what the reader
// takes from it when that is whole (the NUL lay where the reader drops it),
// else taken out so that its value reads as its default. A list whose count
// was taken out is counted anew from the items it holds, so no item the
// reader can read is lost. One box tells the operator what became of which
// entry and where the file as it was lies.
#pragma once

#include <string>
#include <vector>

#include "foundation/AllgemeinFiles.h"
#include "platform/rtl/IniFiles.h"

struct TSettingsRepair {
  std::string File;
  // The entries, as "[section] key", by what became of them; all empty
  // when the file was sound.
  std::vector<std::string> Kept;       // read whole, the line mended
  std::vector<std::string> Reset;      // taken out, read as their defaults
  std::vector<std::string> Recounted;  // list counts made anew from the items
  std::vector<std::string> Removed;    // lines that held no entry, taken out
  // Where the file as it was is kept; empty when it could not be kept.
  std::string Backup;
  // Why the file was not kept or not mended (it then stays as it was, and
  // its damaged values are refused when saved); empty when it was mended.
  // The repair runs before the language is known, so the text is made when
  // the box shows it.
  TFileFailure Failure;

  bool Damaged() const { return !(Kept.empty() && Reset.empty() && Recounted.empty() && Removed.empty()); }
};

// Finds the damaged lines of the file; when there are any, keeps the file
// (KeepNumberedBackup) and mends them. Nothing raises.
TSettingsRepair RepairSettingsFile(const std::string& AFileName, TIniFileMode AMode);
// One error box, owned by AOwnerWindow, for a damaged file: the file, its
// entries grouped by what became of them, one short line each, and the
// backup or why there is none; logged too. Nothing for a sound file.
void TellSettingsRepair(const TSettingsRepair& ARepair, void* AOwnerWindow = nullptr);
