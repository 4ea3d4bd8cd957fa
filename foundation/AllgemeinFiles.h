// Folder and file chores the whole program shares: the user's data folder,
// whether a path lies on a network drive, the nearest existing folder,
// deleting and copying a folder's files, whether a file or folder can be
// written, the temporary folder, and a stream reader that is replaced when
// it fails, and the numbered backups of settings and layout files.
//
// Paths are Windows-1252 bytes with '/' as separator; nothing raises unless
// its comment says so.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"

class TStreamReader;

// A file that could not be read or written: what failed in the program's
// own words, the file and the system's reason. Its text is made in the
// operator's language when it is asked for, so that a failure met before
// the language was known (at the start) is still told in that language.
struct TFileFailure {
  std::string Problem;  // native text, ending with a colon; empty: no failure
  std::string FileName;
  int ErrorCode = 0;  // errno; 0 when the system gave no reason
  bool empty() const { return Problem.empty(); }
  std::string Text() const;
};

// Raised with what a TFileFailure holds; its message is the text in the
// language of the moment it was raised.
class EFileFailure : public EInOutError {
public:
  explicit EFileFailure(TFileFailure AFailure);
  TFileFailure Failure;
};

// The user's application-data folder (created when missing), ending in '/';
// empty when there is none.
std::string GetUserAppDataVerz();
// True when the path lies on a network file system (nfs, cifs, sshfs, ...),
// or when its file system cannot be told.
bool IsNetworkDrive(const std::string& APath);
// The same answer from a given mount table (the text of /proc/mounts).
bool IsNetworkDriveIn(const std::string& APath, const std::string& AMountTable);
// The whole file at an OS path, taken as it is (no case or name mapping);
// empty when it cannot be read. Meant for the kernel's tables under /proc
// and /sys.
std::string ReadWholeFile(const char* AOsPath);
// The path when it exists, else its nearest existing parent; "/" for "".
std::string GetExistingVerz(const std::string& APath);
// Deletes the files directly in the folder, then the folder (never "/").
// True when all went, and for a folder that does not exist.
bool DeleteVerz(const std::string& AVerz);
void CopyVerzFiles(const std::string& ASourceVerz, const std::string& ATargetVerz);
void DeleteFiles(const std::string& AVerz, const std::string& AMask);
// Whether the file can be written: table and program files (".lck", ".exe",
// ".dll", ".dat", ".idx") are taken as writable untested; a missing file by
// creating and removing it in its folder; others by opening for writing.
bool IsDateiWritable(const std::string& AFileName);
// Whether the folder takes new files and its files (or, when it holds none,
// its first subfolder) are writable; true for a missing folder.
bool IsVerzWritable(const std::string& AVerz);
// ABaseVerz + "/Temp", created when missing. When that fails: the error box
// (unless ASilent), then the silent abort.
std::string ForceTempVerz(const std::string& ABaseVerz, bool ASilent);
// Replaces a reader that fails (or is missing or closed) by a new one on the
// file. Raises EFOpenError when the file cannot be opened.
void CheckStreamReader(const std::string& AFileName, std::unique_ptr<TStreamReader>& AReader);
// The highest number a numbered backup name takes.
inline constexpr int LastBackupNumber = 999;
// The name of the ANumber-th backup: AFirst for the first, AFirst followed
// by the number from the second on.
std::string NumberedBackupName(const std::string& AFirst, int ANumber);
// Keeps a byte-for-byte copy of the file beside it as "<name>.bak", or, while
// that holds an earlier backup, as the first free of "<name>.bak2",
// "<name>.bak3", ..., so that a file damaged again does not cost the user the
// backup of the first damage. When an existing backup already holds the same
// bytes, nothing is copied and that backup is named. Returns the backup's
// name; raises EFileFailure with the file's name and the system's reason when
// the file cannot be read or the copy cannot be written.
std::string KeepNumberedBackup(const std::string& AFileName);
