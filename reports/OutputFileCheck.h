// The file name checks that the output dialogs (PDF, publish) share: what
// the user typed becomes a file name with the format's extension, or the
// message to mark the field with.
#pragma once

#include <string>

struct TOutputFileCheck {
  std::string DateiName;  // the name to use, with the extension
  std::string Fehler;     // empty when the name is usable
};

// Removes one pair of enclosing double quotes.
std::string StripEnclosingQuotes(const std::string& AText);
// Empty, an existing folder, a missing folder: the message; otherwise the
// name with AExt appended unless it ends in it (any case).
TOutputFileCheck CheckOutputFileName(const std::string& AText, const std::string& AExt);
// For names that go out by e-mail: longer than 76 characters with a time
// stamp in front, 94 without, is too long.
bool OutputFileNameTooLong(const std::string& ADateiName, bool AUniqueFileNames);
