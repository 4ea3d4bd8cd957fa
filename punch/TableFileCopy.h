// A table's files copied as they are into a table of their own in the same
// folder, so that a copy is whole or absent whatever cut the program short:
// each file is written under a name marked unfinished, forced to the disk
// with the folder, and only then do the files take the copy's name. The
// next start finishes the renames a cut left half done and removes copies
// cut while they were written. Every file operation asks the engine's fault
// injector first, so that tests can fail or end the process before any one.
#pragma once

#include <string>
#include <system_error>
#include <vector>

// The engine's extensions of a table's files: data, index, BLOB.
std::vector<std::string> TableFileExtensions();
// Whether any of the table's files exists at Base (folder and table name).
bool AnyTableFile(const std::string& Base);
// Copies the files of the table at FromBase to ToBase (folder and table
// name each, same folder); a file the table does not have is left out.
// The system's reason on failure, after what was written is removed. A
// drive that fills up is told as ENOSPC however the write reports it.
std::error_code CopyTableFiles(const std::string& FromBase, const std::string& ToBase);
// The unfinished marks that a cut copy left in the folder for copies named
// TableName followed by anything: a copy whose renames had begun is
// finished, one cut while it was written is removed. Failures are logged:
// what is left keeps its unfinished name and counts as no copy.
void FinishCutCopies(const std::string& Folder, const std::string& TableName);
// Removes the files, each logged where it fails; true when all are gone.
bool RemoveTableFiles(const std::vector<std::string>& Files);
// Text written to Path and forced to the disk with its folder, replacing
// what the file held; the system's reason on failure.
std::error_code WriteSyncedFile(const std::string& Path, const std::string& Text);
