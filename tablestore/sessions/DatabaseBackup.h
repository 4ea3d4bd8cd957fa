// Backup, backup information and restore of a set of tables of one
// database, into and out of one backup file.
//
// Backup file layout (little-endian):
//   16 bytes   the engine's signature digest (MD5 of its signature text)
//    8 bytes   signed 64-bit version 45000 (read and ignored)
//    8 bytes   IEEE double: local date and time of the backup (TDateTime)
//   1+n bytes  description: length byte n and n characters
//    4 bytes   signed 32-bit table count t
//   t x (1+n)  table names (file name without path and data extension)
//   t table sections, in the same order, each:
//     1+n  data file name (with extension), 4 bytes BLOB field count,
//     8 bytes data file size, the data file's content;
//     1+n  index file name, 8 bytes index file size, its content;
//     only when the BLOB field count is above 0: 1+n BLOB file name,
//     8 bytes BLOB file size, its content.
// A content block is the engine's file copy (compressed or plain, see
// EngineManager.h); the sizes are the uncompressed file sizes.
//
// A backup holds the database transaction lock (no other writer); a
// restore holds it and the database transaction write lock (no reader or
// writer). Neither raises: an error is logged and the result is false; a
// failed backup deletes its partial file.
//
// Restore trusts nothing in the file: a stored file name is written only
// when it is a plain file name (no path, no "..") with the engine's data,
// index or BLOB extension matching its place in the section, and only when
// it belongs to the section's table; a section that breaks this rule fails
// the restore. A table that any session of this process holds open, or
// that another process has open shared, is not overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TVersoDatabaseManager;

inline constexpr std::int64_t VersoBackupVersion = 45000;

bool BackupDatabase(TVersoDatabaseManager& Database, const std::string& BackupName,
                    const std::string& BackupDescription, std::uint8_t Compression,
                    const std::vector<std::string>& BackupTables);
bool ReadBackupInfo(TVersoDatabaseManager& Database, const std::string& BackupName,
                    std::string& BackupDescription, double& BackupDateTime,
                    std::vector<std::string>& BackupTables);
bool RestoreDatabase(TVersoDatabaseManager& Database, const std::string& BackupName,
                     const std::vector<std::string>& BackupTables);

// Whether Name, read from a backup, may be written into the database
// directory as the file of TableName with Extension: no path delimiter of
// either kind, no drive colon, not "." or "..", no control character, the
// extension equal (without regard to case) and the base name equal to the
// table's.
bool IsSafeBackupFileName(const std::string& Name, const std::string& TableName,
                          const std::string& Extension);
