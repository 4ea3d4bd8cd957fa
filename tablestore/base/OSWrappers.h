// The table engine's only door to the operating system: files by handle
// (64-bit positions, byte-range locks), names matched by mask, folders, the
// computer name, process and thread ids, locale ids, and the mapping of the
// last system error onto an engine error code.
//
// Nothing here throws, because the engine turns failures into its own codes
// at the call site: a routine fails with InvalidFileHandle, false or -1 and
// keeps the system's error number for its thread, which the caller fetches
// right away through GetLastSystemError or OSErrorToEngineError. Names are
// Windows-1252 text. Stored tables name their files without regard to case,
// so when no file has the exact name, one in the same folder that differs
// only in case stands in for it; a new file is created under the name given.
//
// The engine's sharing and locking rules, which its lock protocol relies on:
// - Every open holds a lock on the reserved byte ShareModeLockByte: shared
//   for a shared open, exclusive for an exclusive open or a create. An
//   exclusive open is therefore refused while any other handle, here or in
//   another process, has the file open, and every open is refused while
//   someone holds it exclusively.
// - FileLockRegion takes an exclusive lock or fails at once. Handles of one
//   process conflict with each other too; a handle may not lock a range
//   overlapping one it already holds; FileUnlockRegion frees only a range
//   with exactly the offset and length it was locked with. A closed handle
//   gives up all its locks.
// - A file that is open anywhere can be neither deleted nor renamed, so no
//   user's table disappears under another user's open handle.
// - After a fork the child closes the handles it inherited, so the parent's
//   locks live and die with the parent's handles; the child opens its own
//   files like any other process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TVersoFileHandle = int;
inline constexpr TVersoFileHandle InvalidFileHandle = -1;

// Lock offsets and lengths have types of their own, so that the two
// argument orders in use (offset first, or length first) cannot be mixed up.
struct LockOffset {
  std::uint64_t Value;
};
struct LockLength {
  std::uint64_t Value;
};

// The byte whose lock stands for an open of the file. It lies below every
// lock byte of the engine's layout (the lowest of which is
// 0x7FFFFFFFC46531FF) and far above the largest table file, so it never
// meets data or another lock. Ranges that include it cannot be locked.
inline constexpr std::uint64_t ShareModeLockByte = 0x7FFFFFFF00000000ull;

// Stored tables carry packed locale ids, so the packing is fixed: the low
// 16 bits are the language id (its low 10 bits the primary language, the
// next 6 the sub-language) and bits 16 to 19 the sort id.
constexpr std::uint32_t MakeLCID(std::uint16_t LangID, std::uint16_t SortID) {
  return (static_cast<std::uint32_t>(SortID) << 16) | LangID;
}
constexpr std::uint16_t MakeLangID(std::uint8_t PrimaryLang, std::uint8_t SubLang) {
  return static_cast<std::uint16_t>((SubLang << 10) | PrimaryLang);
}
constexpr std::uint16_t PrimaryLangID(std::uint32_t LangID) {
  return static_cast<std::uint16_t>(LangID & 0x3FF);
}
constexpr std::uint16_t SubLangID(std::uint32_t LangID) {
  return static_cast<std::uint16_t>((LangID >> 10) & 0x3F);
}
// Whether the locale is known and has locale data installed here.
bool IsLocaleInstalled(std::uint32_t LocaleID);

// The path text constants of the path helpers.
const std::string& BackslashStr();
const std::string& SlashStr();
const std::string& DriveColonStr();
const std::string& ExtensionDotStr();

std::string GetCurrentDirectoryStr();
// The folder for temporary files ($TMPDIR, else /tmp), ending with "/".
std::string GetTempDirectoryStr();
// The host name; empty when it is longer than 15 characters.
std::string GetComputerNameStr();
std::uint32_t CurrentProcessID();
std::uint32_t CurrentThreadID();

// The engine's read-only test (named like its other file wrappers, since
// the run-time library's FileIsReadOnly is a plain Boolean): 1 when the file
// has no write permission (or cannot be written), 0 when it can be written,
// -1 when it cannot be found (the last error then says "file not found").
int FileIsReadOnlyAnsi(const std::string& FileName);
// Last-write time of a file (not a directory) as a packed local DOS date
// and time (date high, time low); -1 when missing, a directory, or outside
// the DOS range 1980..2107.
std::int32_t FileAgeDos(const std::string& FileName);
// Whether a regular file of that name exists (whatever its time stamp).
bool FileExistsAnsi(const std::string& FileName);

// Opens an existing file for reading, or reading and writing; shared or
// exclusive. Temporary and Hidden are attribute hints without effect here.
TVersoFileHandle FileOpenHandle(const std::string& FileName, bool ReadOnly, bool Exclusive,
                                bool Temporary, bool Hidden);
// Creates a file, or truncates an existing one that is not open elsewhere
// (also one whose name differs only in case, so that no second file of that
// name appears), for reading and writing without sharing.
TVersoFileHandle FileCreateHandle(const std::string& FileName, bool Temporary, bool Hidden);
bool FileCloseHandle(TVersoFileHandle Handle);
bool FileDeleteAnsi(const std::string& FileName);
// Fails when the new name exists (a change of case only is allowed).
bool FileRenameAnsi(const std::string& OldName, const std::string& NewName);

// Lock and unlock without waiting; the range may lie beyond the end of the
// file. A length of 0, or a range whose last byte exceeds 2^63 - 1, fails.
bool FileLockRegion(TVersoFileHandle Handle, LockOffset Offset, LockLength Length);
bool FileUnlockRegion(TVersoFileHandle Handle, LockOffset Offset, LockLength Length);
// Unlocks two ranges the handle holds, the first, then the second, in one
// system call where the handle holds nothing else between them. Returns how
// many of the two were freed (0 to 2; below 2 the system error is kept as
// for FileUnlockRegion) and adds the system calls made to SystemCalls.
int FileUnlockRegionPair(TVersoFileHandle Handle, LockOffset Offset1, LockLength Length1,
                         LockOffset Offset2, LockLength Length2, std::int32_t& SystemCalls);
inline bool FileLockRegion(TVersoFileHandle Handle, LockLength Length, LockOffset Offset) {
  return FileLockRegion(Handle, Offset, Length);
}
inline bool FileUnlockRegion(TVersoFileHandle Handle, LockLength Length, LockOffset Offset) {
  return FileUnlockRegion(Handle, Offset, Length);
}

// Origin 0 start, 1 current position, 2 end. Returns the new position, or
// -1 (all bits set) on failure.
std::int64_t FileSeek64(TVersoFileHandle Handle, int Origin, std::int64_t Distance);
// Bytes transferred (fewer than Count at the end of the file), -1 on failure.
std::int32_t FileReadBuffer(TVersoFileHandle Handle, void* Buffer, std::int32_t Count);
std::int32_t FileWriteBuffer(TVersoFileHandle Handle, const void* Buffer, std::int32_t Count);
// The same at a position of the caller's, leaving the file pointer alone
// (one system call instead of a seek and a transfer).
std::int32_t FileReadBufferAt(TVersoFileHandle Handle, void* Buffer, std::int32_t Count,
                              std::int64_t Position);
std::int32_t FileWriteBufferAt(TVersoFileHandle Handle, const void* Buffer, std::int32_t Count,
                               std::int64_t Position);
// Sets the end of the file at the file pointer (or at Position).
bool FileTruncate(TVersoFileHandle Handle);
bool FileTruncateAt(TVersoFileHandle Handle, std::int64_t Position);
bool FileFlushBuffers(TVersoFileHandle Handle);
// Forces the folder's entries (names made, renamed or deleted in it) to
// the disk, as FileFlushBuffers does for a file's content.
bool FolderFlushBuffers(const std::string& Folder);

// Replaces List by the names (without path) of the regular files matching
// the mask ("*" and "?", without regard to case; "*.*" matches every name),
// in the order the system lists them; hidden files (names starting with
// ".") are left out, and so are names that Windows-1252 cannot hold.
// Without WithExtension each name loses its extension.
void GetFileNamesByMask(std::vector<std::string>& List, const std::string& Mask,
                        bool WithExtension);

// The calling thread's last system error number, as the wrappers recorded
// it. GetLastOSErrorCode is the same.
std::int32_t GetLastSystemError();
std::int32_t GetLastOSErrorCode();
void SetLastSystemError(std::int32_t Error);

// Engine error codes of system errors: 11010 not found, 11012 too many open
// files, 11013 access denied or sharing conflict, 11014 bad handle, 11016
// out of memory, 11025 not the same device, 11047 anything else.
std::uint16_t EngineErrorFromOSError(std::int32_t Error);
std::uint16_t OSErrorToEngineError();

// The system's text for an error number (at most 256 characters).
std::string SysErrorText(std::int32_t Error);
