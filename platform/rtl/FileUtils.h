// Files, folders and process facts with Windows-1252 names.
//
// Every name is converted through ToOsPath before it reaches the operating
// system. Stored settings and tables name files without regard to case, so
// a name whose exact spelling is missing is matched, in its own folder,
// against an existing entry whose name differs only in case
// (ResolveFileNameCase);
// new files keep the name given. '/' separates folders, and folder paths
// handed out end with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

constexpr char PathDelim = '/';
constexpr char DriveDelim = '\0';  // no drives on this platform
constexpr char PathSep = ':';

// The name itself when it exists. Otherwise each missing part of the path,
// from the folders down to the name, is replaced by the entry of its folder
// that matches it without regard to case (the first in byte order when
// several do); parts that match nothing stay as given.
std::string ResolveFileNameCase(const std::string& fileName);

bool FileExists(const std::string& fileName);      // a file, not a folder
bool DirectoryExists(const std::string& dirName);
// The size in bytes, or -1 when the file is missing.
std::int64_t FileSize(const std::string& fileName);
// Makes the folder with its missing parents; on false errno holds the
// system's reason for the folder that could not be made.
bool ForceDirectories(const std::string& dirName);
bool CreateDir(const std::string& dirName);
bool RemoveDir(const std::string& dirName);
bool DeleteFile(const std::string& fileName);
// Replaces an existing newName, as a move within one file system.
bool RenameFile(const std::string& oldName, const std::string& newName);
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists);
// Whether a file can be created in the folder: tried by creating and
// removing one, since permission bits alone do not tell.
bool DirectoryIsWritable(const std::string& dirName);
// Whether this process may write the existing file, by its effective ids.
bool FileIsWritable(const std::string& fileName);

// The last modification time, in local time.
bool FileAge(const std::string& fileName, TDateTime& value);
bool FileSetDate(const std::string& fileName, TDateTime value);
bool FileIsReadOnly(const std::string& fileName);
bool FileSetReadOnly(const std::string& fileName, bool readOnly);

std::string ExtractFilePath(std::string_view fileName);   // with the final '/'
std::string ExtractFileDir(std::string_view fileName);    // without it
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName);    // ".txt", or ""
std::string ExtractFileDrive(std::string_view fileName);  // always ""
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// An absolute name with "." and ".." resolved by text (links are kept).
std::string ExpandFileName(std::string_view fileName);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dirName);

// Windows-style masks: '*' any run of characters, '?' one character, "*.*"
// everything; case is ignored. Names only, sorted by AnsiCompareText.
bool MatchesMask(std::string_view name, std::string_view mask);
std::vector<std::string> FindFiles(const std::string& dirName, std::string_view mask);
std::vector<std::string> FindDirectories(const std::string& dirName, std::string_view mask);

// Process facts. Folders end with '/'.
std::string GetEnvironmentVariable(const std::string& name);  // "" when unset
std::string GetHomeDir();
// $XDG_CONFIG_HOME, or the home folder's ".config/".
std::string GetAppDataDir();
// $TMPDIR, or "/tmp/".
std::string GetTempDir();
std::string GetExeName();
std::string GetComputerName();
// The command line as main received it; ParamStr(0) is the program file.
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
std::string ParamStr(int index);
