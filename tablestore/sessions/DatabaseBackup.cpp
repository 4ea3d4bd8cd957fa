// Backup, backup information and restore; see DatabaseBackup.h.
#include "tablestore/sessions/DatabaseBackup.h"

#include <exception>
#include <functional>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/locks/LockFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// Packs the data, index and BLOB files of chosen tables into one backup file, lists what such a
// file holds, and writes chosen tables back. The file is a header with the table names, then one
// section per table in the same order; nothing indexes the sections, so a reader has to walk them
// from the front. Restoring therefore runs in passes under database locks: scan and validate the
// sections, check that the target files are free, then seek back and copy. Helpers raise engine
// errors, and the three public operations turn standard exceptions into a false result plus log
// entries.
TVersoEngineManager& Engine() { return GetVersoEngineManager(); }

std::string NowText() { return DateTimeToStr(Now()); }

std::string ErrorText(const std::exception& E) { return E.what(); }

bool SameText(const std::string& A, const std::string& B) { return AnsiSameText(A, B); }

// --- Locks held for the whole operation ---------------------------------------------------

class TTransLockScope {
public:
  // If taking the lock throws, the object was never constructed and its destructor does not run,
  // so a lock that was not obtained is not released.
  explicit TTransLockScope(TVersoDatabaseLockManager& Locks) : FLocks(Locks) {
    FLocks.TransLockDatabase();
  }
  // Destructors are noexcept by default, so an exception leaving this one would end the process;
  // it is logged instead.
  ~TTransLockScope() {
    try {
      FLocks.TransUnlockDatabase();
    } catch (...) {
      // The lock goes with the lock file at the latest.
      LogCaught(TLogLevel::Error, "TTransLockScope", "Transaktionssperre der Datenbank nicht freigegeben");
    }
  }
  TTransLockScope(const TTransLockScope&) = delete;
  TTransLockScope& operator=(const TTransLockScope&) = delete;

private:
  TVersoDatabaseLockManager& FLocks;
};

// Same pattern as TTransLockScope for the write lock. A restore creates it after the plain
// transaction lock, so it is released first.
class TTransWriteLockScope {
public:
  explicit TTransWriteLockScope(TVersoDatabaseLockManager& Locks) : FLocks(Locks) {
    FLocks.TransWriteLockDatabase();
  }
  ~TTransWriteLockScope() {
    try {
      FLocks.TransWriteUnlockDatabase();
    } catch (...) {
      // The lock goes with the lock file at the latest.
      LogCaught(TLogLevel::Error, "TTransWriteLockScope", "Transaktions-Schreibsperre der Datenbank nicht freigegeben");
    }
  }
  TTransWriteLockScope(const TTransWriteLockScope&) = delete;
  TTransWriteLockScope& operator=(const TTransWriteLockScope&) = delete;

private:
  TVersoDatabaseLockManager& FLocks;
};

// An engine file that is closed when the scope ends, whatever happened.
class TClosingFile : public TVersoEngineFile {
public:
  // Only sets the file up; the caller still chooses OpenFile or CreateFile. Exclusive use is set
  // here so that it is in place before either call.
  TClosingFile(const std::string& FileName, bool InMemory) {
    SetFileName(FileName);
    SetInMemory(InMemory);
    SetExclusive(true);
  }
  ~TClosingFile() override {
    try {
      // After an explicit CloseFile this does nothing, so code that needs to hear about a failed
      // close calls CloseFile itself.
      if (IsOpen()) CloseFile();
    } catch (...) {
      // Written files are closed, and report, before this; here a read ends or a failure unwinds.
      LogCaught(TLogLevel::Warning, "TClosingFile", "Sicherungsdatei nicht geschlossen");
    }
  }
};

// --- Progress ------------------------------------------------------------------------------

std::uint16_t ProgressPercent(const TVersoDatabaseManager& Database) {
  const TVersoSessionManager* session = Database.SessionManager();
  // A database without a session reports progress in steps of 5.
  return session != nullptr ? session->GetProgressPercent() : 5;
}

// "<table> (data)", " (indexes)" or " (BLOBs)" after the copied file's
// extension.
std::string StepText(const std::string& FileName) {
  const TVersoEngineManager& engine = Engine();
  const std::string extension = ExtractFileExt(FileName);
  std::string name = ExtractFileName(FileName);
  name.resize(name.size() - extension.size());
  if (SameText(extension, engine.IndexExtension)) return name + " (indexes)";
  if (SameText(extension, engine.BlobExtension)) return name + " (BLOBs)";
  // Anything that is neither the index nor the BLOB extension is labelled as data, without
  // comparing it to the data extension.
  return name + " (data)";
}

TVersoCopyFileEvent CopyProgress(const TVersoDatabaseManager& Database) {
  // Without a handler an empty callback is returned. The lambda below holds Database by reference,
  // so it must not outlive the copy it is passed to.
  if (!Database.OnSteppedProgress) return {};
  return [&Database](const std::string& FileName, std::int32_t PercentDone) {
    Database.OnSteppedProgress(StepText(FileName), static_cast<std::uint16_t>(PercentDone));
  };
}

// --- Fixed-width values -------------------------------------------------------------------

void WriteInt32(TVersoEngineFile& File, std::int32_t Value) {
  // Numbers are stored little-endian at a fixed width, so the file does not depend on the
  // machine's byte order. Each writer here has a reader that must consume the same number of
  // bytes.
  std::uint8_t bytes[4];
  PutInt32LE(bytes, Value);
  File.Write(bytes, 4);
}

void WriteInt64(TVersoEngineFile& File, std::int64_t Value) {
  std::uint8_t bytes[8];
  PutInt64LE(bytes, Value);
  File.Write(bytes, 8);
}

void WriteDouble(TVersoEngineFile& File, double Value) {
  std::uint8_t bytes[8];
  PutDoubleLE(bytes, Value);
  File.Write(bytes, 8);
}

std::int32_t ReadInt32(TVersoEngineFile& File) {
  std::uint8_t bytes[4];
  File.Read(bytes, 4);
  return GetInt32LE(bytes);
}

std::int64_t ReadInt64(TVersoEngineFile& File) {
  std::uint8_t bytes[8];
  File.Read(bytes, 8);
  return GetInt64LE(bytes);
}

double ReadDouble(TVersoEngineFile& File) {
  std::uint8_t bytes[8];
  File.Read(bytes, 8);
  return GetDoubleLE(bytes);
}

// --- Header --------------------------------------------------------------------------------

struct TBackupHeader {
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> Tables;
};

// Accepts the engine's current signature and the default one, so a backup written under the
// default signature stays readable when the engine uses another.
bool KnownSignature(const TMD5Digest& Digest) {
  return Digest == Engine().SignatureDigest() || Digest == VersoDefaultSignatureDigest();
}

// Field order is the file format: signature, version, time, description, table count, names.
// ReadHeader has to follow any change made here.
void WriteHeader(TVersoEngineFile& File, const std::string& Description,
                 const std::vector<std::string>& Tables) {
  std::uint8_t signature[MD5DigestSize];
  PutMD5Digest(signature, Engine().SignatureDigest());
  File.Write(signature, MD5DigestSize);
  WriteInt64(File, VersoBackupVersion);
  WriteDouble(File, Now());
  File.WriteString(Description);
  WriteInt32(File, static_cast<std::int32_t>(Tables.size()));
  for (const std::string& table : Tables) File.WriteString(table);
}

// The signature is checked before any other field is interpreted. On return the file stands at the
// first table section, which is where ScanSections starts reading.
TBackupHeader ReadHeader(TVersoEngineFile& File, const TVersoDatabaseManager& Database) {
  std::uint8_t signature[MD5DigestSize];
  File.Read(signature, MD5DigestSize);
  if (!KnownSignature(GetMD5Digest(signature)))
    Engine().RaiseError(VERSO_BADSIGNATURE, {}, {}, Database.ProperDatabaseName(),
                        File.FileName());
  TBackupHeader header;
  // The value must still be consumed, or the next read would take the version's eight bytes for
  // the date.
  ReadInt64(File);  // the version is not consulted
  header.DateTime = ReadDouble(File);
  header.Description = File.ReadString();
  const std::int32_t count = ReadInt32(File);
  // Each name takes at least its length byte, so a damaged count ends at
  // the end of the file with a read error.
  for (std::int32_t i = 0; i < count; ++i) header.Tables.push_back(File.ReadString());
  return header;
}

// --- Backup --------------------------------------------------------------------------------

void BackupTableFile(TVersoDatabaseManager& Database, TVersoEngineFile& Backup,
                     TVersoEngineFile& Source, const std::string& TableName,
                     const std::string& Kind, std::uint8_t Compression,
                     const std::int32_t* BlobFieldCount = nullptr) {
  // A file's record is its name, the BLOB field count for data files only, its size, then the
  // content. ReadStoredFile reads the fields back in this order.
  Backup.WriteString(ExtractFileName(Source.FileName()));
  if (BlobFieldCount != nullptr) WriteInt32(Backup, *BlobFieldCount);
  // This is the size of the source file, whatever Compression is. The scan passes it to SkipFrom
  // and the restore passes it to CopyFrom.
  const std::int64_t size = Source.GetSize();
  WriteInt64(Backup, size);
  Database.DoLog("Backing up table " + TableName + Kind + std::to_string(size) + " bytes");
  Source.CopyTo(Backup, Compression, ProgressPercent(Database), CopyProgress(Database));
}

void BackupTable(TVersoDatabaseManager& Database, TVersoEngineFile& Backup,
                 const std::string& TableName, std::uint8_t Compression) {
  Database.DoLog("Starting backup of table " + TableName);
  TVersoTableManager* table =
      Database.OpenTable(TableName, {}, false, false, false, false, false, true);
  {
    // The guard closes the table on success and on failure alike. The inner block ends before the
    // completion message, so that message is logged after the close.
    const TScopeExit close([&] { Database.CloseTable(table, true, false, false, false); },
                           "BackupTable");
    // The count travels in the data file's record, which comes first, so a reader knows before the
    // end of the section whether a BLOB record follows.
    const std::int32_t blobFields = table->GetBlobFieldCount();
    BackupTableFile(Database, Backup, table->Data(), TableName, " (data) ", Compression,
                    &blobFields);
    BackupTableFile(Database, Backup, table->Index(), TableName, " (index) ", Compression);
    if (blobFields > 0) {
      // Leaving the BLOB record out would not do: the count already written promises one, and a
      // reader would take the next table's record for it.
      if (table->BlobFile() == nullptr)
        Engine().RaiseError(VERSO_NOTABLOB, {}, {}, Database.ProperDatabaseName(), TableName);
      BackupTableFile(Database, Backup, *table->BlobFile(), TableName, " (BLOBs) ", Compression);
    }
  }
  Database.DoLog("Backup of table " + TableName + " completed");
}

void WriteBackupFile(TVersoDatabaseManager& Database, const std::string& BackupName,
                     const std::string& Description, std::uint8_t Compression,
                     const std::vector<std::string>& Tables) {
  TClosingFile backup(BackupName, false);
  backup.CreateFile();
  Database.DoLog("Backup file " + BackupName + " created");
  // Two guards, so that the half-written file is deleted even when it
  // cannot be closed.
  const TScopeFail remove(
      [&] {
        // The backup already failed; a half-written file that stays behind
        // must at least be found in the log.
        if (const std::int32_t code = Engine().DeleteFile(BackupName, false); code != 0)
          LogError("WriteBackupFile", "Halbe Sicherung " + BackupName + " nicht geloescht, Fehler " + std::to_string(code));
      },
      "WriteBackupFile");
  // Guards unwind in reverse order, so this close runs before the delete declared above it.
  const TScopeFail close(
      [&backup] {
        if (backup.IsOpen()) backup.CloseFile();
      },
      "WriteBackupFile");
  WriteHeader(backup, Description, Tables);
  for (const std::string& table : Tables) BackupTable(Database, backup, table, Compression);
  backup.Flush();
  // Closing here rather than in the destructor lets a failed close fail the backup, and the two
  // guards are still in force to remove the file.
  backup.CloseFile();
}

// --- Restore -------------------------------------------------------------------------------

struct TStoredFile {
  std::string Name;
  std::int64_t Size = 0;
  std::int64_t Offset = 0;  // where the content starts in the backup
};

struct TSection {
  std::string TableName;
  // Sections that are not listed are still scanned and validated, because the start of the next
  // section is found by walking over this one.
  bool Listed = false;
  std::vector<TStoredFile> Files;  // data, index and, with BLOB fields, BLOB
};

// Damage found after the header is reported with the same error code as a wrong signature; the
// name passed along tells which entry was refused.
[[noreturn]] void RaiseDamagedBackup(const TVersoDatabaseManager& Database,
                                     const std::string& Name) {
  Engine().RaiseError(VERSO_BADSIGNATURE, {}, {}, Database.ProperDatabaseName(), Name);
}

// BlobFieldCount is non-null for the data file and null for the others, matching which records
// carry the count. The name is checked before it can become part of a path.
TStoredFile ReadStoredFile(TVersoEngineFile& Backup, const TVersoDatabaseManager& Database,
                           const std::string& TableName, const std::string& Extension,
                           std::int32_t* BlobFieldCount) {
  TStoredFile file;
  file.Name = Backup.ReadString();
  if (!IsSafeBackupFileName(file.Name, TableName, Extension))
    RaiseDamagedBackup(Database, file.Name);
  if (BlobFieldCount != nullptr) *BlobFieldCount = ReadInt32(Backup);
  file.Size = ReadInt64(Backup);
  // A negative size is refused before it reaches SkipFrom.
  if (file.Size < 0) RaiseDamagedBackup(Database, file.Name);
  // The offset is taken before the skip, because RestoreFile seeks back to it. After the skip the
  // file stands at the next record.
  file.Offset = Backup.GetPos();
  Backup.SkipFrom(Backup, file.Size);
  return file;
}

// Names may come with blanks around them or with the data extension, in any case. If that
// extension were .dat, " Orders.DAT " would be cut to "Orders" and match "orders". An empty list
// matches nothing, so no table is restored.
bool Listed(const std::vector<std::string>& BackupTables, const std::string& TableName) {
  const std::string& extension = Engine().DataExtension();
  for (const std::string& entry : BackupTables) {
    std::string name = Trim(entry);
    if (EndsText(extension, name)) name.resize(name.size() - extension.size());
    if (SameText(name, TableName)) return true;
  }
  return false;
}

// Reads every section without writing anything, so that a damaged or
// hostile backup is refused before a single file of the database changes.
std::vector<TSection> ScanSections(TVersoEngineFile& Backup, const TVersoDatabaseManager& Database,
                                   const TBackupHeader& Header,
                                   const std::vector<std::string>& BackupTables) {
  const TVersoEngineManager& engine = Engine();
  std::vector<TSection> sections;
  for (const std::string& headerName : Header.Tables) {
    TSection section;
    section.TableName = headerName;
    // A name with a directory part differs from its own file name, as "sub/orders" does from
    // "orders", and is refused like an empty one.
    if (!SameText(ExtractFileName(headerName), headerName) || headerName.empty())
      RaiseDamagedBackup(Database, headerName);
    // Filled in by reading the data record, so that read has to come before the test for a BLOB
    // record.
    std::int32_t blobFields = 0;
    section.Files.push_back(
        ReadStoredFile(Backup, Database, headerName, engine.DataExtension(), &blobFields));
    section.Files.push_back(
        ReadStoredFile(Backup, Database, headerName, engine.IndexExtension, nullptr));
    if (blobFields > 0)
      section.Files.push_back(
          ReadStoredFile(Backup, Database, headerName, engine.BlobExtension, nullptr));
    section.Listed = Listed(BackupTables, headerName);
    sections.push_back(std::move(section));
  }
  return sections;
}

// A file that anybody holds open (this process or another) cannot be
// opened exclusively: refuse before writing.
void CheckNotHeldOpen(const TVersoDatabaseManager& Database, const std::string& FileName) {
  // A missing target cannot be held open; RestoreFile will create it.
  if (!Engine().FileExists(FileName, Database.InMemory(), false)) return;
  TClosingFile probe(FileName, Database.InMemory());
  probe.OpenFile();
  // An open can succeed and still be read-only, and such a file could not be overwritten later.
  if (probe.ReadOnly())
    Engine().RaiseError(VERSO_OSEACCES, {}, {}, Database.ProperDatabaseName(), FileName);
}

// Checks the files of every listed table before the first is written, so a table in use near the
// end of the list does not stop a restore halfway. The release comes before the probes, since a
// handle this process still holds would make the exclusive open fail.
void CheckTargetsFree(TVersoDatabaseManager& Database, const std::vector<TSection>& Sections) {
  for (const TSection& section : Sections) {
    if (!section.Listed) continue;
    Database.ReleaseIdleTable(section.TableName);
    for (const TStoredFile& file : section.Files)
      CheckNotHeldOpen(Database, Database.Directory() + file.Name);
  }
}

void RestoreFile(TVersoDatabaseManager& Database, TVersoEngineFile& Backup,
                 const TStoredFile& Stored, const std::string& TableName,
                 const std::string& Kind) {
  // The stored name is joined to the directory as it is. That relies on IsSafeBackupFileName
  // having refused separators during the scan.
  const std::string fileName = Database.Directory() + Stored.Name;
  TClosingFile target(fileName, Database.InMemory());
  // Exclusive: an existing file is opened only when nobody else has it
  // open, and written from its start, its end set after the content.
  if (Engine().FileExists(fileName, Database.InMemory(), false))
    target.OpenFile();
  else
    target.CreateFile();
  Database.DoLog("Restoring table " + TableName + Kind + std::to_string(Stored.Size) + " bytes");
  // The scan left the backup positioned behind the sections, so each copy has to seek to its own
  // content first.
  Backup.Seek(soFromBeginning, Stored.Offset);
  target.CopyFrom(Backup, ProgressPercent(Database), CopyProgress(Database), Stored.Size);
  target.Flush();
  target.CloseFile();
}

void RestoreSections(TVersoDatabaseManager& Database, TVersoEngineFile& Backup,
                     const std::vector<TSection>& Sections) {
  // Indexed in step with TSection::Files, so the order must stay that of the records in
  // ScanSections: data, index, BLOB.
  static const char* const Kinds[] = {" (data) ", " (indexes) ", " (BLOBs) "};
  for (const TSection& section : Sections) {
    if (!section.Listed) continue;
    Database.DoLog("Starting restore of table " + section.TableName);
    for (std::size_t i = 0; i < section.Files.size(); ++i)
      RestoreFile(Database, Backup, section.Files[i], section.TableName, Kinds[i]);
    Database.DoLog("Restore of table " + section.TableName + " completed");
  }
}

// The order matters: RestoreSections writes in place with no undo, so the header check, the scan
// and the check of the targets all come before it. At the end the write lock goes first, then the
// backup file closes, then the transaction lock goes.
void RestoreFromFile(TVersoDatabaseManager& Database, const std::string& BackupName,
                     const std::vector<std::string>& BackupTables) {
  Database.CheckNotReadOnly({});
  TTransLockScope transLock(Database.LockManager());
  TClosingFile backup(BackupName, false);
  backup.OpenFile();
  Database.DoLog("Backup file " + BackupName + " read");
  TTransWriteLockScope writeLock(Database.LockManager());
  const TBackupHeader header = ReadHeader(backup, Database);
  const std::vector<TSection> sections = ScanSections(backup, Database, header, BackupTables);
  CheckTargetsFree(Database, sections);
  RestoreSections(Database, backup, sections);
}

bool HasControlCharacter(const std::string& Name) {
  // The unsigned type matters: byte 0xE4 is 228 here, but as a signed char it would be -28 and
  // count as a control character.
  for (unsigned char c : Name)
    if (c < 32 || c == 127) return true;
  return false;
}

}  // namespace

// Accepts just the table's name plus the expected extension, ignoring case. For table "Orders" and
// extension ".dat", "orders.dat" passes, "../orders.dat" fails on the slash, and "items.dat" fails
// the final comparison.
bool IsSafeBackupFileName(const std::string& Name, const std::string& TableName,
                          const std::string& Extension) {
  if (Name.empty() || Name == "." || Name == ".." || HasControlCharacter(Name)) return false;
  if (Name.find_first_of("/\\:") != std::string::npos) return false;
  // The length test also protects the subtraction below from wrapping around, and it refuses a
  // name that is nothing but the extension.
  if (Name.size() <= Extension.size() || !EndsText(Extension, Name)) return false;
  const std::string base = Name.substr(0, Name.size() - Extension.size());
  return base != "." && base != ".." && SameText(base, TableName);
}

bool BackupDatabase(TVersoDatabaseManager& Database, const std::string& BackupName,
                    const std::string& BackupDescription, std::uint8_t Compression,
                    const std::vector<std::string>& BackupTables) {
  const std::string databaseName = Database.ProperDatabaseName();
  try {
    // Inside the try block, so a refusal here also reaches the caller as false rather than as an
    // exception.
    Database.CheckTransaction();
    Database.DoLog("Backup of database " + databaseName + " started at " + NowText());
    std::vector<std::string> tables;
    for (const std::string& entry : BackupTables) tables.push_back(ProperTableNameOf(entry));
    {
      // The block releases the lock before the completion message is logged.
      TTransLockScope transLock(Database.LockManager());
      WriteBackupFile(Database, BackupName, BackupDescription, Compression, tables);
    }
    Database.DoLog("Backup of database " + databaseName + " completed at " + NowText());
    return true;
  } catch (const std::exception& E) {
    // The caller hears false; the database's log event and the diagnostic log say why.
    LogCaught(TLogLevel::Warning, "BackupDatabase", "Sicherung fehlgeschlagen");
    Database.DoLog("Error during backup of database " + databaseName + " - " + ErrorText(E));
    return false;
  }
}

// Reads the header alone and takes no transaction lock. The description and date are assigned
// after the whole header has been read, so a failed read leaves the caller's values as they were
// and the table list empty.
bool ReadBackupInfo(TVersoDatabaseManager& Database, const std::string& BackupName,
                    std::string& BackupDescription, double& BackupDateTime,
                    std::vector<std::string>& BackupTables) {
  BackupTables.clear();
  try {
    TClosingFile backup(BackupName, false);
    backup.OpenFile();
    TBackupHeader header = ReadHeader(backup, Database);
    BackupDescription = header.Description;
    BackupDateTime = header.DateTime;
    BackupTables = std::move(header.Tables);
    return true;
  } catch (const std::exception&) {
    // False: no readable backup there; the log keeps whether it was missing or damaged.
    LogCaught(TLogLevel::Warning, "ReadBackupInfo", "Sicherung nicht lesbar");
    BackupTables.clear();
    return false;
  }
}

// True means that no step raised an error, not that every requested name was found: names missing
// from the backup are passed over without a message.
bool RestoreDatabase(TVersoDatabaseManager& Database, const std::string& BackupName,
                     const std::vector<std::string>& BackupTables) {
  const std::string databaseName = Database.ProperDatabaseName();
  try {
    Database.CheckTransaction();
    Database.DoLog("Restore of database " + databaseName + " started at " + NowText());
    RestoreFromFile(Database, BackupName, BackupTables);
    Database.DoLog("Restore of database " + databaseName + " completed at " + NowText());
    return true;
  } catch (const std::exception& E) {
    // As for the backup: false, with the reason in both logs.
    LogCaught(TLogLevel::Warning, "RestoreDatabase", "Wiederherstellung fehlgeschlagen");
    Database.DoLog("Error during restore of database " + databaseName + " - " + ErrorText(E));
    return false;
  }
}
