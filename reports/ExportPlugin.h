// The export plug-in: a shared object chosen by the user that is handed
// the full path of every export file the program writes, so that a club's
// own tool can take the file on (convert it, copy it to a results board).
// Its one entry point is
//
//   extern "C" void ExecuteExportFile(const char* APath);
//
// with the path as a zero-terminated string in the file system's encoding
// (UTF-8), so the plug-in can open it as it is. One plug-in is
// loaded at a time for the whole program; loading another (or the same one
// again) releases the previous one first.
#pragma once

#include <string>

// Loads the plug-in; true when it is loaded with its entry point. A file
// without the entry point is released again after an error box naming the
// missing function; a file that cannot be loaded at all gives false with
// no box (the export dialog marks its field).
bool LoadExportDLL(const std::string& AFilename);
// Calls the loaded plug-in with AFilename (a Windows-1252 model path); nothing
// when none is loaded.
// An exception thrown by the plug-in is dropped: the export file it was
// given is already complete.
void CallExportDLL(const std::string& AFilename);
// Releases the loaded plug-in, if any.
void UnloadExportDLL();
bool ExportDLLLoaded();
// The name last given to LoadExportDLL.
std::string ExportDLLName();
