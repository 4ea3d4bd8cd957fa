// The table manager; see TableManager.h.
#include "tablestore/sessions/TableManager.h"

#include "tablestore/format/BlobFile.h"

#include <cassert>
#include <utility>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/locks/LockFile.h"
#include "tablestore/core/CutReplacement.h"
#include "tablestore/locks/LockProtocol.h"
#include "tablestore/sessions/SessionManager.h"

namespace {

TVersoBlobFileFactory& BlobFileFactory() {
  static TVersoBlobFileFactory factory = [](TVersoTableManagerBase* TableManager) {
    return std::unique_ptr<TVersoBufferedFile>(std::make_unique<TVersoBlobFile>(TableManager));
  };
  return factory;
}

TVersoEngineManager& Engine() { return GetVersoEngineManager(); }

// Record and semaphore numbers held, ascending.
std::vector<std::int32_t> SetBits(const TVersoSparseBitmap& Bitmap) {
  std::vector<std::int32_t> result;
  std::int32_t value = 0;
  while (Bitmap.NextBitSet(value)) result.push_back(value);
  return result;
}

void SetGrowing(TVersoSparseBitmap& Bitmap, std::int32_t Value) {
  if (Value > Bitmap.BitCount) Bitmap.BitCount = Value;
  Bitmap.SetBit(Value);
}

bool Contains(const TVersoSparseBitmap& Bitmap, std::int32_t Value) {
  return Value >= 1 && Value <= Bitmap.BitCount && Bitmap.BitSet(Value);
}

}  // namespace

TVersoBlobFileFactory SetBlobFileFactory(TVersoBlobFileFactory Factory) {
  return std::exchange(BlobFileFactory(), std::move(Factory));
}

// --- Life ---------------------------------------------------------------------------------

TVersoTableManager::TVersoTableManager(TVersoTableOwner& Owner, const std::string& TableName)
    : FOwner(Owner),
      FTableName(TableName),
      FRecordLocks(true, false),
      FTransactionRecordLocks(true, false),
      FSemaphoreLocks(true, false),
      FDataFile(std::make_unique<TVersoDataFile>(this)),
      FIndexFile(std::make_unique<TVersoIndexFile>(this)),
      FDataPassword(std::make_unique<TVersoPassword>(nullptr, &Engine())) {
  FRecordLocks.BitCount = RecordLockBitmapSize;
  FTransactionRecordLocks.BitCount = RecordLockBitmapSize;
  FSemaphoreLocks.BitCount = MaxSemaphoreNumber;
  if (BlobFileFactory()) FBlobFile = BlobFileFactory()(this);
}

TVersoTableManager::~TVersoTableManager() {
  try {
    RollbackTransaction();
    CloseTable(true, true);
  } catch (...) {
    // Tearing down: the file objects close themselves below.
    LogCaught(TLogLevel::Warning, "TVersoTableManager::~TVersoTableManager", "Tabelle nicht sauber geschlossen");
  }
}

TVersoSessionManager* TVersoTableManager::Session() const {
  return DatabaseManager().SessionManager();
}

std::string TVersoTableManager::ProperTableName() const {
  return ErrorTableName.empty() ? FTableName : ErrorTableName;
}

std::string TVersoTableManager::DatabaseName() const { return DatabaseManager().Name(); }

void TVersoTableManager::IncUseCount() { ++FUseCount; }
void TVersoTableManager::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}
void TVersoTableManager::IncClientUseCount() { ++FClientUseCount; }
void TVersoTableManager::DecClientUseCount() {
  if (FClientUseCount > 0) --FClientUseCount;
}

void TVersoTableManager::RaiseTableError(std::uint16_t Code) const {
  Engine().RaiseError(Code, {}, {}, DatabaseName(), ProperTableName());
}

void TVersoTableManager::RaiseMissingBlobFile() const {
  std::string field;
  for (const TVersoFieldDefinition& definition : FDataFile->FieldDefinitions())
    if (definition.DataType == vdtBlob) {
      field = definition.FieldName;
      break;
    }
  Engine().RaiseError(VERSO_NOTABLOB, {}, {}, DatabaseName(), ProperTableName(), field);
}

TVersoBufferedFile& TVersoTableManager::RequireBlobFile() const {
  if (!FBlobFile) RaiseMissingBlobFile();
  return *FBlobFile;
}

bool TVersoTableManager::BlobFileOpen() const {
  return FBlobFile && HasBlobFields() && FBlobFile->IsOpen();
}

// --- Settings of the session ------------------------------------------------------------

bool TVersoTableManager::ForceBufferFlush() const {
  const TVersoSessionManager* session = Session();
  return session != nullptr && session->ForceBufferFlush();
}

bool TVersoTableManager::StrictChangeDetection() const {
  const TVersoSessionManager* session = Session();
  return session != nullptr && session->StrictChangeDetection();
}

TVersoLockRetryRule TVersoTableManager::RetryRule() const {
  TVersoLockRetryRule rule;
  if (const TVersoSessionManager* session = Session()) {
    rule.LockRetries = session->LockRetries();
    rule.LockWait = session->LockWait();
  }
  return rule;
}

TVersoLockGeometry TVersoTableManager::LockGeometry() const {
  return TVersoLockGeometry(CurrentLockLayout());
}

// --- File names -------------------------------------------------------------------------

std::string TVersoTableManager::FileNameFor(const std::string& Directory,
                                            const std::string& Extension) const {
  return Directory + ChangeFileExtension(FTableName, Engine().DataExtension(), Extension);
}

void TVersoTableManager::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
  const TVersoEngineManager& engine = Engine();
  const std::string& directory = DatabaseManager().Directory();
  const bool inMemory = DatabaseManager().InMemory();
  const bool temporaryFlag = UseTemporaryFlag && Temporary;
  auto assign = [&](TVersoEngineFile& File, const std::string& Extension,
                    const std::string& TempExtension) {
    File.SetFileName(FileNameFor(directory, Temporary ? TempExtension : Extension));
    File.SetExclusive(Exclusive);
    File.SetReadOnly(ReadOnly);
    File.SetInMemory(inMemory);
    File.SetTemporary(temporaryFlag);
  };
  assign(*FDataFile, engine.DataExtension(), engine.DataTempExtension);
  assign(*FIndexFile, engine.IndexExtension, engine.IndexTempExtension);
  if (FBlobFile) assign(*FBlobFile, engine.BlobExtension, engine.BlobTempExtension);
  FIndexFile->SetBufferAll(IsResultSet && !inMemory);
}

// --- Open and close -----------------------------------------------------------------------

bool TVersoTableManager::GetIsRemote() const {
  const TVersoSessionManager* session = Session();
  return session != nullptr && session->IsRemote();
}

void TVersoTableManager::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
  if (!SystemOpen) IncUseCount();
  if (FIsOpen) return;
  FIsOpen = true;
  if (GetIsRemote()) return;
  FMissingIndex = false;
  const TScopeFail abandon([&] { AbandonOpen(SystemOpen); }, "TVersoTableManager::OpenTable");
  OpenFiles(DoHeaderChecks);
}

// A failed open closes the files whatever the database keeps open: a table
// left open after a failed check would skip every check at its next open.
void TVersoTableManager::AbandonOpen(bool SystemOpen) noexcept {
  if (!SystemOpen) DecUseCount();
  try {
    ReadUnlockTable();
    CloseFiles();
  } catch (...) {
    // The open's own error is the one to report.
    LogCaught(TLogLevel::Warning, "TVersoTableManager::AbandonOpen", "Dateien nach gescheitertem Oeffnen nicht geschlossen");
  }
  FTableManagerLocks = nullptr;
  FMissingIndex = false;
  FIsOpen = false;
}

void TVersoTableManager::OpenFiles(bool DoHeaderChecks) {
  if (DatabaseManager().ReadOnly()) ReadOnly = true;
  AssignTableParams(true, false);
  // A replacement of the files cut half-way leaves the rows only in the
  // files aside and staged: it is finished before the files are opened.
  if (!DatabaseManager().InMemory() && !Temporary)
    FinishCutReplacement(Engine(), DatabaseManager().Directory(),
                         ChangeFileExtension(FTableName, Engine().DataExtension(), ""));
  FDataFile->OpenFile();
  FIndexFile->SetOpenUnchecked(!DoHeaderChecks);
  OpenIndexFile();
  if (HasBlobFields()) RequireBlobFile().OpenFile();
  const bool blobOpen = BlobFileOpen();
  ReadOnly = ReadOnly || FDataFile->ReadOnly() || FIndexFile->ReadOnly() ||
             (blobOpen && FBlobFile->ReadOnly());
  FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                    (blobOpen && FBlobFile->MarkedReadOnly());
  if (FMarkedReadOnly) ReadOnly = true;
  TakeTableManagerLocks();
  ReadAndCheckHeaders(DoHeaderChecks);
}

// Only a missing index file is made anew. A file that exists but cannot be
// read whole is reported (9217): recreating it would throw away every index
// of a table that may only have met a passing read fault.
void TVersoTableManager::OpenIndexFile() {
  try {
    FIndexFile->OpenFile();
  } catch (const EVersoEngineError& E) {
    // Only a missing index file is made anew; any other fault goes on.
    if (E.ErrorCode() != VERSO_OSENOENT) throw;
    FMissingIndex = true;
    RecreateIndexFile();
  }
}

void TVersoTableManager::RecreateIndexFile() {
  FIndexFile->CloseFile();
  FIndexFile->CreateFile();
  FIndexFile->SetIndexDefinition(VersoPrimaryIndexPos, AutoPrimaryIndexDefinition());
  FIndexFile->SetIndexDefinition(VersoTextIndexPos, TextIndexDefinition({}));
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

void TVersoTableManager::TakeTableManagerLocks() {
  FTableManagerLocks = nullptr;
  if (Exclusive || FMarkedReadOnly) return;
  if (TVersoDatabaseLockManager* lockManager = FOwner.OwnerLockManager())
    FTableManagerLocks = lockManager->AddTable(FTableName);
}

void TVersoTableManager::ReadAndCheckHeaders(bool DoHeaderChecks) {
  const bool locked = FTableManagerLocks != nullptr && FTableManagerLocks->ReadLock();
  const TScopeExit unlock([&] { if (locked) FTableManagerLocks->ReadUnlock(); },
                         "TVersoTableManager::ReadAndCheckHeaders");
  ReadHeaders();
  if (DoHeaderChecks) CheckHeaders();
}

void TVersoTableManager::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen) DecUseCount();
  if (FInTransaction || FUseCount > 0) return;
  if (GetIsRemote()) {
    UnlockAll(false);
    FIsOpen = false;
    return;
  }
  if (Exclusive && !ReadOnly) {
    if (FreeIfTemporary && Temporary)
      FreeBuffers(true, false, false);
    else
      FlushBuffers(true, false, false, false, false);
  }
  UnlockAll(false);
  UnlockAllSemaphores();
  ReadUnlockTable();
  WriteUnlockTable();
  if (DatabaseManager().KeepTablesOpen && !SystemOpen && !Exclusive) return;
  CloseFiles();
}

void TVersoTableManager::CloseFiles() {
  if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
  if (FBlobFile && FBlobFile->IsOpen()) FBlobFile->CloseFile();
  if (FDataFile->IsOpen()) FDataFile->CloseFile();
  FMissingIndex = false;
  SetTableWrittenTo(false);
  FTableManagerLocks = nullptr;
  FIsOpen = false;
}

// --- Create, delete, rename ---------------------------------------------------------------

void TVersoTableManager::CreateTable(
    std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
    std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, std::int32_t NewIndexPageSize,
    std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID, std::int32_t NumberOfFields,
    const std::vector<TVersoFieldDefinition>& FieldDefinitions, std::int32_t NumberOfIndexes,
    const std::vector<TVersoIndexDefinition>& IndexDefinitions, bool UseTemporaryFlag,
    bool IsResultSet) {
  // Counts that the lists do not hold are refused before anything is made.
  if (NumberOfFields < 0 || static_cast<std::size_t>(NumberOfFields) > FieldDefinitions.size())
    RaiseTableError(VERSO_FLDLIMIT);
  if (NumberOfIndexes < 0 || NumberOfIndexes > VersoMaxSecondaryIndexes ||
      static_cast<std::size_t>(NumberOfIndexes) >= IndexDefinitions.size())
    RaiseTableError(VERSO_INDEXLIMIT);
  IncUseCount();
  FIsOpen = true;
  if (GetIsRemote()) return;  // the cursor's create request makes it on the server
  AssignTableParams(UseTemporaryFlag, IsResultSet);
  // A failed create leaves neither files nor a use behind.
  const TScopeFail discard(
      [this] {
        DiscardCreatedFiles();
        DecUseCount();
        FIsOpen = false;
      },
      "TVersoTableManager::CreateTable");
  const std::vector<TVersoFieldDefinition> fields(FieldDefinitions.begin(),
                                                  FieldDefinitions.begin() + NumberOfFields);
  CreateFiles(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
              NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID, fields,
              NumberOfIndexes, IndexDefinitions);
}

void TVersoTableManager::CreateFiles(
    std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
    std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, std::int32_t NewIndexPageSize,
    std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID,
    const std::vector<TVersoFieldDefinition>& FieldDefinitions, std::int32_t NumberOfIndexes,
    const std::vector<TVersoIndexDefinition>& IndexDefinitions) {
  FDataFile->CreateFile();
  TMD5Digest digest;
  if (NewEncrypted) {
    if (TVersoSessionManager* session = Session()) session->AddPassword(NewPassword);
    digest = GetDigestForPassword(NewPassword);
  }
  FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion,
                          NewLastAutoIncID, NewBlobBlockSize, NewIndexPageSize, NewDescription,
                          digest, NewEncrypted);
  FDataFile->SetFieldDefinitions(FieldDefinitions);
  if (HasBlobFields()) RequireBlobFile();
  FDataFile->WriteHeader(true);
  FDataFile->WriteFieldDefinitions();
  FDataFile->InitializeBuffers();

  FIndexFile->CreateFile();
  FIndexFile->AddPrimaryIndex(IndexDefinitions[0]);
  for (std::int32_t i = 1; i <= NumberOfIndexes; ++i)
    FIndexFile->AddSecondaryIndex(IndexDefinitions[static_cast<std::size_t>(i)]);
  FIndexFile->SetIndexDefinition(VersoTextIndexPos,
                                 IndexDefinitions.size() > VersoTextIndexPos
                                     ? IndexDefinitions[VersoTextIndexPos]
                                     : TextIndexDefinition({}));
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->InitializeBuffers();

  if (HasBlobFields()) {
    FBlobFile->CreateFile();
    FBlobFile->WriteHeader(true);
    FBlobFile->InitializeBuffers();
  }
}

void TVersoTableManager::DiscardCreatedFiles() noexcept {
  auto discard = [](TVersoEngineFile* File) {
    if (File == nullptr) return;
    try {
      const bool made = File->IsOpen();
      if (made) File->CloseFile();
      if (made && File->Exists()) File->DeleteFile();
    } catch (...) {
      // The original error is the one to report.
      LogCaught(TLogLevel::Warning, "TVersoTableManager::DiscardCreatedFiles", "angelegte Datei nicht entfernt");
    }
  };
  discard(FIndexFile.get());
  discard(FBlobFile.get());
  discard(FDataFile.get());
  SetTableWrittenTo(false);
}

void TVersoTableManager::DeleteTable() {
  if (GetIsRemote()) return;
  if (!FIsOpen) AssignTableParams(true, false);
  FDataFile->DeleteFile();
  // A lost index file (recreated at the next open) does not keep the
  // table from being deleted.
  if (FIndexFile->Exists()) FIndexFile->DeleteFile();
  TVersoEngineFile blob;
  blob.SetFileName(FileNameFor(DatabaseManager().Directory(), Engine().BlobExtension));
  blob.SetInMemory(DatabaseManager().InMemory());
  if (blob.Exists()) blob.DeleteFile();
}

std::string TVersoTableManager::RenamedFileName(TVersoDatabaseManagerBase& NewDatabaseManager,
                                                const std::string& NewTableName,
                                                const std::string& Extension) const {
  const std::string base =
      RemoveFileExtension(ExtractFileName(Trim(NewTableName)), Engine().DataExtension());
  return NewDatabaseManager.Directory() + base + Extension;
}

void TVersoTableManager::RenameTable(TVersoDatabaseManagerBase& NewDatabaseManager,
                                     const std::string& NewTableName, bool BackupExtensions) {
  if (GetIsRemote()) return;
  if (!FIsOpen) AssignTableParams(true, false);
  const TVersoEngineManager& engine = Engine();
  TVersoEngineFile blob;
  blob.SetFileName(FileNameFor(DatabaseManager().Directory(), engine.BlobExtension));
  blob.SetInMemory(DatabaseManager().InMemory());
  struct TStep {
    TVersoEngineFile* File;
    std::string Extension;
  };
  const TStep steps[] = {
      {FDataFile.get(), BackupExtensions ? engine.DataBackupExtension : engine.DataExtension()},
      {FIndexFile.get(), BackupExtensions ? engine.IndexBackupExtension : engine.IndexExtension},
      {&blob, BackupExtensions ? engine.BlobBackupExtension : engine.BlobExtension}};
  // Every earlier backup goes before the first rename, also one of a file
  // the table lacks now: a death between two renames must not leave a new
  // data backup beside an index backup of another state.
  if (BackupExtensions) {
    std::vector<std::string> earlier;
    for (const TStep& step : steps)
      earlier.push_back(RenamedFileName(NewDatabaseManager, NewTableName, step.Extension));
    const std::int32_t result =
        Engine().DeleteExistingFiles(earlier, NewDatabaseManager.InMemory());
    if (result < 0) RaiseTableError(static_cast<std::uint16_t>(-result));
  }
  for (const TStep& step : steps)
    if (step.File->Exists())
      step.File->RenameFile(RenamedFileName(NewDatabaseManager, NewTableName, step.Extension));
  // What comes next (a new table under the old name, a restore over it)
  // must not find the old names back after a power loss.
  if (NewDatabaseManager.InMemory()) return;
  ForceFolder(NewDatabaseManager.Directory());
  if (DatabaseManager().Directory() != NewDatabaseManager.Directory())
    ForceFolder(DatabaseManager().Directory());
}

void TVersoTableManager::ForceFolder(const std::string& Folder) const {
  if (const std::int32_t result = VersoFlushFolder(Folder); result < 0)
    RaiseTableError(static_cast<std::uint16_t>(-result));
}

void TVersoTableManager::EmptyTable() {
  ClearHeaders();
  FreeBuffers(true, false, false);
}

// The emptied header is stored before the file is cut back to it: a
// failure in between leaves an empty index with pages past its end that
// nothing names, never a header naming pages that are gone.
void TVersoTableManager::EmptyIndex() {
  FIndexFile->StoreEmptyHeader();
  ClearIndexHeader();
  FIndexFile->FreeBuffers();
}

std::string TVersoTableManager::IndexBackupName(TVersoDatabaseManagerBase& Database) const {
  return RenamedFileName(Database, FTableName, Engine().IndexBackupExtension);
}

void TVersoTableManager::InternalBackupIndex(TVersoDatabaseManagerBase& TempDatabaseManager) {
  FlushBuffers(true, false, false, false, false);
  FIndexFile->CopyToFile(IndexBackupName(TempDatabaseManager), 0, 0, {});
}

void TVersoTableManager::InternalRestoreIndex(TVersoDatabaseManagerBase& TempDatabaseManager,
                                              bool RemoveOnly, bool RemoveBackup) {
  const std::string backupName = IndexBackupName(TempDatabaseManager);
  if (!RemoveOnly) FIndexFile->CopyFromFile(backupName, 0, {});
  TVersoEngineFile backup;
  backup.SetFileName(backupName);
  backup.SetInMemory(TempDatabaseManager.InMemory());
  if (RemoveBackup) {
    if (backup.Exists()) backup.DeleteFile();
    return;
  }
  if (&TempDatabaseManager == &DatabaseManager()) return;
  backup.SetExclusive(true);
  backup.OpenFile();
  const TScopeExit remove(
      [&backup] {
        backup.CloseFile();
        backup.DeleteFile();
      },
      "TVersoTableManager::InternalRestoreIndex");
  backup.CopyToFile(IndexBackupName(DatabaseManager()), 0, 0, {});
}

// --- Change detection and table locks ----------------------------------------------------

// Nobody else writes an exclusive table, and inside a transaction the
// headers in memory carry changes not yet written: re-reading the header
// there could only throw those changes away.
bool TVersoTableManager::PerformChangeDetection() {
  if (Exclusive || FInTransaction) return false;
  if (!FDataFile->IsOpen() || !FDataFile->CheckForChanges()) return false;
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (BlobFileOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return true;
}

bool TVersoTableManager::WatchesOtherWriters() const {
  if (Exclusive || ReadOnly || FTableManagerLocks == nullptr || FTableLock) return false;
  // A lock of this process already keeps other commits out.
  return FTableManagerLocks->LockStates().Empty();
}

bool TVersoTableManager::RefreshAfterOtherCommits() {
  if (!WatchesOtherWriters() || !FDataFile->StoredStampDiffers()) return false;
  const bool changed = ReadLockTable();
  ReadUnlockTable();
  return changed;
}

bool TVersoTableManager::ReadAgreeingUnits(TUnitRead Read) {
  if (!WatchesOtherWriters()) {
    Read();
    return true;
  }
  // Most misses find the table as it was: a look at the stamp on each side
  // of the read spares them the lock and the header. The look after one
  // read also stands before the next while it still shows the held stamp:
  // a commit in between raises the stamp before its first unit, so the look
  // after the next read sees it. A run of misses thus takes one look each.
  bool readOnce = false;
  const std::uint32_t held = FDataFile->HeldStamp();
  const bool seenBefore = FStampSeenKnown && FStampSeenAfterRead == held;
  FStampSeenKnown = false;
  if (seenBefore || !FDataFile->StoredStampDiffers()) {
    Read();
    if (FDataFile->StoredStamp() == held) {
      FStampSeenAfterRead = held;
      FStampSeenKnown = true;
      return true;
    }
    readOnce = true;
  }
  const bool locked = FTableManagerLocks->ReadLock();
  const TScopeExit unlock([&] { if (locked) FTableManagerLocks->ReadUnlock(); },
                         "TVersoTableManager::ReadAgreeingUnits");
  const bool refreshed = PerformChangeDetection();
  if (refreshed || !readOnce) Read();
  return !refreshed;
}

bool TVersoTableManager::ReadLockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return false;
  if (!FTableManagerLocks->ReadLock()) return false;
  // As with the write lock below: a failed header check gives it back.
  TScopeFail release([this] { ReadUnlockTable(); }, "TVersoTableManager::ReadLockTable");
  return PerformChangeDetection();
}

void TVersoTableManager::ReadUnlockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return;
  FTableManagerLocks->ReadUnlock();
}

// The header bytes the data file kept since the write lock was taken are
// then the stored ones: no other process writes the header meanwhile.
bool TVersoTableManager::HoldsWriteLock() const {
  return FTableManagerLocks != nullptr && !FInTransaction &&
         FTableManagerLocks->LockStates().Contains(lsWriteLocked);
}

bool TVersoTableManager::WriteLockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return false;
  if (!FTableManagerLocks->WriteLock(!FInTransaction)) return false;
  // The caller learns of the lock only from a return: when the header
  // check fails it never will, so the lock goes back here.
  TScopeFail release([this] { WriteUnlockTable(); }, "TVersoTableManager::WriteLockTable");
  // Only what is read from here on stands for the stored header.
  FDataFile->ForgetStoredHeader();
  return PerformChangeDetection();
}

void TVersoTableManager::WriteUnlockTable() {
  if (FTableManagerLocks == nullptr || FTableLock) return;
  FDataFile->ForgetStoredHeader();
  FTableManagerLocks->WriteUnlock(!FInTransaction);
}

// --- Record locks ------------------------------------------------------------------------

bool TVersoTableManager::CheckForRecordLock(std::int32_t RecordNum) const {
  return Contains(FRecordLocks, RecordNum);
}

bool TVersoTableManager::CheckForTransactionRecordLock(std::int32_t RecordNum) const {
  return Contains(FTransactionRecordLocks, RecordNum);
}

bool TVersoTableManager::RecordIsLocked(std::int32_t RecordNum) const {
  return RecordNum != 0 && CheckForRecordLock(RecordNum);
}

std::vector<std::int32_t> TVersoTableManager::LockedRecords() const {
  return SetBits(FRecordLocks);
}

std::vector<std::int32_t> TVersoTableManager::TransactionLockedRecords() const {
  return SetBits(FTransactionRecordLocks);
}

bool TVersoTableManager::LockRecord(std::int32_t RecordToLock) {
  if (FTableLock || FTransactionTableLock) return false;
  if (RecordToLock <= 0 || CheckForRecordLock(RecordToLock)) RaiseTableError(VERSO_RECLOCKFAILED);
  bool result = false;
  // A record kept for the transaction still carries its physical lock.
  if (!CheckForTransactionRecordLock(RecordToLock) && !GetIsRemote())
    LockRecordRetrying(RecordToLock, result);
  AddRecordLock(RecordToLock);
  return result;
}

// Between attempts the table read lock is released, also one the caller
// took, so that writers can go on.
void TVersoTableManager::LockRecordRetrying(std::int32_t RecordToLock, bool& Result) {
  if (!StrictChangeDetection()) Result = ReadLockTable();
  TVersoLockRetryHooks hooks;
  hooks.AfterFailure = [this] { ReadUnlockTable(); };
  hooks.AfterPause = [this, &Result] {
    const bool changed = ReadLockTable();
    Result = Result || changed;
  };
  TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
  locks.LockRecordRetrying(RecordToLock, RetryRule(), hooks);
}

void TVersoTableManager::AddRecordLock(std::int32_t RecordToLock) {
  SetGrowing(FRecordLocks, RecordToLock);
  FTransactionRecordLocks.ClearBit(RecordToLock, false);
}

void TVersoTableManager::UnlockRecord(std::int32_t RecordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  if (RecordToUnlock <= 0 ||
      (!CheckForRecordLock(RecordToUnlock) && !CheckForTransactionRecordLock(RecordToUnlock)))
    RaiseTableError(VERSO_UNLOCKFAILED);
  if (FInTransaction) {
    SetGrowing(FTransactionRecordLocks, RecordToUnlock);
  } else {
    TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
    if (!GetIsRemote() && !locks.UnlockRecord(RecordToUnlock))
      RaiseTableError(VERSO_UNLOCKFAILED);
    FTransactionRecordLocks.ClearBit(RecordToUnlock, false);
  }
  FRecordLocks.ClearBit(RecordToUnlock, false);
}

void TVersoTableManager::UnlockAll(bool TransactionLocks) {
  const TVersoSparseBitmap& book = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
  for (std::int32_t record : SetBits(book)) UnlockRecord(record);
  if (TransactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

// --- Table lock and semaphores ------------------------------------------------------------

bool TVersoTableManager::LockTable() {
  if (FTableLock || FRecordLocks.TotalBitsSet() > 0 || FTransactionRecordLocks.TotalBitsSet() > 0)
    RaiseTableError(VERSO_LOCKED);
  if (FTransactionTableLock || GetIsRemote()) {
    FTableLock = true;
    return false;
  }
  TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
  locks.LockTableRetrying(RetryRule());
  bool result = false;
  if (FTableManagerLocks == nullptr || FTableManagerLocks->LockStates().Empty())
    result = PerformChangeDetection();
  FTableLock = true;
  return result;
}

void TVersoTableManager::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(VERSO_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionTableLock = true;
  } else {
    TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
    if (!GetIsRemote() && !locks.UnlockTable()) RaiseTableError(VERSO_UNLOCKFAILED);
    FTransactionTableLock = false;
  }
  FTableLock = false;
}

bool TVersoTableManager::SemaphoreIsLocked(std::int32_t Semaphore) const {
  return Contains(FSemaphoreLocks, Semaphore);
}

bool TVersoTableManager::LockSemaphore(std::int32_t SemaphoreToLock) {
  if (SemaphoreToLock <= 0 || SemaphoreToLock > MaxSemaphoreNumber) return false;
  TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
  if (!locks.LockSemaphoreRetrying(SemaphoreToLock, RetryRule())) return false;
  FSemaphoreLocks.SetBit(SemaphoreToLock);
  return true;
}

// A semaphore this manager does not hold is not unlocked: the byte may be
// another owner's in this process.
bool TVersoTableManager::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  if (!SemaphoreIsLocked(SemaphoreToUnlock)) return false;
  TVersoDataFileLocks locks(*FDataFile, LockGeometry(), ProperTableName(), DatabaseName());
  if (!locks.UnlockSemaphore(SemaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(SemaphoreToUnlock, false);
  return true;
}

void TVersoTableManager::UnlockAllSemaphores() {
  for (std::int32_t semaphore : SetBits(FSemaphoreLocks)) UnlockSemaphore(semaphore);
}

// --- Transactions --------------------------------------------------------------------------

// A table opened exclusively has no lock-file entry: its transaction takes
// no lock-file lock at all.
void TVersoTableManager::StartTransaction() {
  if (ReadOnly || FInTransaction) return;
  if (GetIsRemote()) {
    FInTransaction = true;
    return;
  }
  if (Exclusive) FlushBuffers(false, false, false, false, false);
  if (FTableManagerLocks != nullptr) {
    if (FOwner.RestrictedTransaction()) {
      if (FTableManagerLocks->TransLock()) PerformChangeDetection();
    } else {
      FTableManagerLocks->IncludeState(lsTransLocked);
      PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

// Any failure leaves the table in its transaction, so that the database
// can still roll it back.
void TVersoTableManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  if (ReadOnly || !FInTransaction) return;
  if (GetIsRemote()) {
    FInTransaction = !ReleaseLocks;
    UnlockAll(true);
    return;
  }
  FInTransaction = false;
  {
    const TScopeFail reopen([this] { FInTransaction = true; }, "TVersoTableManager::CommitTransaction");
    if (FTableManagerLocks != nullptr && FOwner.RestrictedTransaction())
      CommitRestricted(ForceFlush, ReleaseLocks);
    else
      FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
  }
  if (!ReleaseLocks) FInTransaction = true;
  UnlockAll(true);
}

void TVersoTableManager::CommitRestricted(bool ForceFlush, bool ReleaseLocks) {
  FTableManagerLocks->WriteLock(false);
  FDataFile->ForgetStoredHeader();
  {
    const TScopeExit unlock([this] { FTableManagerLocks->WriteUnlock(false); },
                            "TVersoTableManager::CommitRestricted");
    FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
  }
  if (ReleaseLocks) FTableManagerLocks->TransUnlock();
}

void TVersoTableManager::RollbackTransaction() {
  if (ReadOnly || !FInTransaction) return;
  FInTransaction = false;
  if (!GetIsRemote()) FreeBuffers(true, true, false);
  UnlockAll(true);
  if (FTableManagerLocks != nullptr && FOwner.RestrictedTransaction() && !GetIsRemote())
    FTableManagerLocks->TransUnlock();
}

// --- Buffers and headers -------------------------------------------------------------------

bool TVersoTableManager::FlushFile(TVersoBufferedFile& File, bool AdjustBuffers,
                                   bool ForceHeader, bool FlushOS, bool HeaderNow,
                                   const std::function<bool()>& WriteDefinitions,
                                   bool WrittenBefore) {
  const bool buffersWritten = File.FlushBuffers();
  const bool headerWritten = HeaderNow && File.WriteHeader(ForceHeader || buffersWritten);
  const bool definitionsWritten = WriteDefinitions && WriteDefinitions();
  if ((WrittenBefore || buffersWritten || headerWritten || definitionsWritten) && FlushOS)
    File.Flush();
  if (AdjustBuffers) File.AdjustBuffers();
  return headerWritten;
}

// Whether the queued change needs more than one write to agree with itself:
// keys that move, or records together with the counters and the free chain
// in the data header. Records rewritten in place need no frame: each one is
// a single write.
bool TVersoTableManager::ChangeNeedsFrame() const {
  if (!FDataFile->IsOpen()) return false;
  const bool indexWork = FIndexFile->IsOpen() &&
                         (FIndexFile->HeaderIsDirty() || FIndexFile->HasQueuedUnits());
  return indexWork || (FDataFile->HasQueuedUnits() && FDataFile->HeaderIsDirty());
}

void TVersoTableManager::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader,
                                      bool ForceIndexHeader, bool ForceBlobHeader,
                                      bool ForceOSFlush) {
  if (ReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  const bool flushOS = ForceOSFlush || ForceBufferFlush();
  bool dataHeader = false;
  bool otherHeader = false;
  // The mark goes to the disk before the first unit and the data header
  // that clears it after the last: a writer that dies anywhere in between
  // leaves the mark for the next one to find. A failure leaves the mark on
  // the disk and here alike, whatever a caller cleared meanwhile: a header
  // written later must not store it cleared over indexes that did not get
  // out; the next frame that gets through clears it in both places.
  const bool framed = ChangeNeedsFrame();
  {
    const TScopeFail keepMark(
        [&] {
          if (framed) FDataFile->SetIndexesPending(true);
          FDataFile->ForgetStoredHeader();
        },
        "TVersoTableManager::FlushBuffers");
    // Waited for, the mark is on the disk before the first index page: a
    // power loss must never keep pages of a change without its mark.
    const bool markWritten = framed && !FDataFile->InterruptedWriteMarkStored();
    if (framed) FDataFile->StoreInterruptedWriteMark(HoldsWriteLock());
    if (FDataFile->IsOpen())
      dataHeader = FlushFile(*FDataFile, AdjustBuffers, ForceDataHeader, flushOS, !framed,
                             [this] { return FDataFile->WriteFieldDefinitions(); }, markWritten);
    if (FIndexFile->IsOpen())
      otherHeader = FlushFile(*FIndexFile, AdjustBuffers, ForceIndexHeader, flushOS, true,
                              [this] { return FIndexFile->WriteIndexDefinitions(false); });
    if (BlobFileOpen())
      otherHeader = FlushFile(*FBlobFile, AdjustBuffers, ForceBlobHeader, flushOS, true, {}) ||
                    otherHeader;
  }
  // A mark a job holds stays until the job is done with all of its frames.
  if (framed && !FMarkHeld) FDataFile->SetIndexesPending(false);
  // Other processes look only at the data header's stamp. The header that
  // closes a frame needs no wait for the disk: lost, the mark it clears
  // makes the next writer work everything out again from the records.
  if (FDataFile->IsOpen() && (framed || (!dataHeader && otherHeader))) {
    FDataFile->WriteHeader(true);
    if (flushOS && !framed) FDataFile->Flush();
  }
}

void TVersoTableManager::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader,
                                            bool UpdateBlobHeader) {
  if (UpdateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (UpdateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (UpdateBlobHeader && BlobFileOpen()) FBlobFile->UpdateHeaderStamp();
}

void TVersoTableManager::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  auto free = [&](TVersoBufferedFile& File) {
    File.FreeBuffers();
    if (AdjustBuffers) File.AdjustBuffers();
    if (ReadHeaders) File.ReadHeader();
  };
  if (FDataFile->IsOpen()) free(*FDataFile);
  if (FIndexFile->IsOpen()) {
    free(*FIndexFile);
    if (ReadIndexes) FIndexFile->ReadIndexDefinitions();
  }
  if (BlobFileOpen()) free(*FBlobFile);
}

void TVersoTableManager::DiscardUnwritten() {
  FreeBuffers(false, false, false);
  ReadOnly = true;
  // Whatever mark the job stored stays on the disk for the next open.
  FMarkHeld = false;
}

void TVersoTableManager::HoldInterruptedWriteMark() {
  FDataFile->StoreInterruptedWriteMark();
  FDataFile->Flush();
  FMarkHeld = true;
}

void TVersoTableManager::FlushEveryFileToDisk() {
  if (BlobFileOpen()) FBlobFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  FDataFile->Flush();
}

// The records go to the disk with the index and BLOB files, before the
// header that clears the mark is written: written in one go with them,
// the header could reach the disk ahead of records it counts.
void TVersoTableManager::ReleaseInterruptedWriteMark(bool KeepMark) {
  FlushBuffers(false, true, true, false, false);
  FlushEveryFileToDisk();
  FMarkHeld = false;
  FDataFile->SetIndexesPending(KeepMark);
  FDataFile->WriteHeader(true);
  FDataFile->Flush();
}

void TVersoTableManager::AbandonHeldMark(bool MarkedBefore) {
  DiscardUnwritten();
  if (MarkedBefore) return;
  FDataFile->TakeBackInterruptedWriteMark();
  FDataFile->Flush();
}

void TVersoTableManager::WriteIndexFileNow() {
  FlushFile(*FIndexFile, false, true, true, true,
            [this] { return FIndexFile->WriteIndexDefinitions(true); });
}

void TVersoTableManager::FlushOSBuffers() {
  if (ReadOnly || ForceBufferFlush()) return;
  if (FDataFile->IsOpen()) FDataFile->Flush();
  if (FIndexFile->IsOpen()) FIndexFile->Flush();
  if (BlobFileOpen()) FBlobFile->Flush();
}

std::vector<TVersoFileHandle> TVersoTableManager::OpenForOSFlush() {
  std::vector<TVersoFileHandle> handles;
  if (ReadOnly || ForceBufferFlush()) return handles;
  auto handOver = [&handles](TVersoBufferedFile& File) {
    const TVersoFileHandle handle = File.OpenForFlush();
    if (handle == InvalidFileHandle) File.Flush();
    else handles.push_back(handle);
  };
  const TScopeFail closeHandedOver(
      [&handles] {
        for (const TVersoFileHandle handle : handles) FileCloseHandle(handle);
      },
      "TVersoTableManager::OpenForOSFlush");
  if (FDataFile->IsOpen()) handOver(*FDataFile);
  if (FIndexFile->IsOpen()) handOver(*FIndexFile);
  if (BlobFileOpen()) handOver(*FBlobFile);
  return handles;
}

void TVersoTableManager::BeginWriteUndo() {
  FDataFile->BeginUndo();
  if (FIndexFile->IsOpen()) FIndexFile->BeginUndo();
  if (BlobFileOpen()) FBlobFile->BeginUndo();
}

void TVersoTableManager::EndWriteUndo() {
  FDataFile->EndUndo();
  FIndexFile->EndUndo();
  if (FBlobFile) FBlobFile->EndUndo();
}

// Each file is put back even when another one fails: the first failure
// goes to the caller, later ones to the log.
void TVersoTableManager::RollbackWriteUndo() {
  const TScopeExit blobs([this] { if (FBlobFile) FBlobFile->RollbackUndo(); },
                         "TVersoTableManager::RollbackWriteUndo");
  const TScopeExit index([this] { FIndexFile->RollbackUndo(); },
                         "TVersoTableManager::RollbackWriteUndo");
  FDataFile->RollbackUndo();
}

void TVersoTableManager::ReadHeaders() {
  FDataFile->ReadHeader();
  FIndexFile->ReadHeader();
  if (HasBlobFields()) RequireBlobFile().ReadHeader();
}

void TVersoTableManager::CheckHeaders() {
  FDataFile->CheckHeader();
  if (!FMissingIndex) FIndexFile->CheckHeader();
  if (HasBlobFields()) RequireBlobFile().CheckHeader();
}

void TVersoTableManager::ClearHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
  if (BlobFileOpen()) FBlobFile->ClearHeader();
}

void TVersoTableManager::ClearIndexHeader() { FIndexFile->ClearHeader(); }

// The index definitions name fields of the data header's list, and the
// BLOB header answers to its BLOB fields: checked against a list the data
// header cannot vouch for, they would be found damaged, and a repair would
// "mend" them by it.
bool TVersoTableManager::RepairHeaders(TVersoCursorBase* Cursor, bool VerifyOnly, bool& DataValid,
                                       bool& IndexValid, bool& BlobValid) {
  DataValid = FDataFile->RepairHeader(Cursor, VerifyOnly);
  if (FDataFile->HeaderRefused()) {
    IndexValid = BlobValid = false;
    return false;
  }
  IndexValid = FIndexFile->RepairHeader(Cursor, VerifyOnly);
  BlobValid = !HasBlobFields() || RequireBlobFile().RepairHeader(Cursor, VerifyOnly);
  return !FIndexFile->HeaderRefused();
}

void TVersoTableManager::UpdateDataHeader(
    std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
    std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, std::int32_t NewIndexPageSize,
    std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID) {
  const TMD5Digest digest = NewEncrypted ? GetDigestForPassword(NewPassword) : TMD5Digest();
  FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion,
                          NewLastAutoIncID, NewBlobBlockSize, NewIndexPageSize, NewDescription,
                          digest, NewEncrypted);
}

TVersoBlobHeader TVersoTableManager::GetBlobHeader() {
  if (!BlobFileOpen()) return {};
  std::vector<std::uint8_t> bytes(VersoBlobHeaderSize);
  FBlobFile->LockFile();
  {
    const TScopeExit unlock([this] { FBlobFile->UnlockFile(); }, "TVersoTableManager::GetBlobHeader");
    FBlobFile->Seek(0, 0);
    FBlobFile->Read(bytes.data(), VersoBlobHeaderSize);
  }
  if (GetEncrypted()) Decrypt(bytes.data(), VersoBlobHeaderSize);
  return DecodeBlobHeader(bytes.data());
}

// --- BLOB forwarders -------------------------------------------------------------------------

std::int32_t TVersoTableManager::GetBlobLastUpdateStamp() const {
  return BlobFileOpen() ? FBlobFile->LastUpdateStamp() : 0;
}

std::int32_t TVersoTableManager::GetPhysicalBlocksUsed() const {
  return BlobFileOpen() ? FBlobFile->IOBlocksUsed() : 0;
}

std::int64_t TVersoTableManager::GetBlobFileSize() const {
  return BlobFileOpen() ? FBlobFile->FileSize() : 0;
}

bool TVersoTableManager::GetBlock(TVersoCursorBase* Cursor, std::int32_t Number,
                                  TVersoBuffer*& Block, int ReadAheadDirection, bool ReadAhead) {
  return RequireBlobFile().GetBuffer(Cursor, NoIndexDefinitionPos, Block, ReadAheadDirection,
                                     ReadAhead, Number);
}

void TVersoTableManager::PutBlock(TVersoBuffer* Block) { RequireBlobFile().PutBuffer(Block); }

// --- Passwords -----------------------------------------------------------------------------

std::string TVersoTableManager::GetPassword() const { return FDataPassword->Password(); }

TVersoPassword* TVersoTableManager::GetDataPassword(const std::string& Value) const {
  const TVersoSessionManager* session = Session();
  return session != nullptr ? session->GetDataPassword(Value) : nullptr;
}

TVersoPassword* TVersoTableManager::CheckForDigest(const TMD5Digest& Value) const {
  const TVersoSessionManager* session = Session();
  if (session == nullptr) return nullptr;
  for (std::int32_t i = 0; i < session->PasswordCount(); ++i) {
    TVersoPassword* password = session->GetPassword(i);
    if (password != nullptr && password->CompareDigest(Value)) return password;
  }
  return nullptr;
}

bool TVersoTableManager::AskForPassword() {
  TVersoSessionManager* session = Session();
  return session != nullptr && session->AskForPassword();
}

TMD5Digest TVersoTableManager::GetDigestForPassword(const std::string& Value) {
  TVersoPassword* password = GetDataPassword(Value);
  while (password == nullptr && AskForPassword()) password = GetDataPassword(Value);
  if (password == nullptr) RaiseTableError(VERSO_NOTSUFFTABLERIGHTS);
  FDataPassword->Copy(*password);
  return password->EncipheredDigest();
}

void TVersoTableManager::VerifyDigest(const TMD5Digest& Value) {
  TVersoPassword* password = CheckForDigest(Value);
  while (password == nullptr && AskForPassword()) password = CheckForDigest(Value);
  if (password == nullptr) RaiseTableError(VERSO_NOTSUFFTABLERIGHTS);
  FDataPassword->Copy(*password);
}

// Without a key the buffer cannot be enciphered: refusing keeps plain text
// from reaching an encrypted file (and garbage from reaching a reader).
void TVersoTableManager::Encrypt(std::uint8_t* Buffer, std::int32_t BufferSize) {
  if (FDataPassword->Data() == nullptr) RaiseTableError(VERSO_NOTSUFFTABLERIGHTS);
  FDataPassword->Encrypt(Buffer, BufferSize);
}

void TVersoTableManager::Decrypt(std::uint8_t* Buffer, std::int32_t BufferSize) {
  if (FDataPassword->Data() == nullptr) RaiseTableError(VERSO_NOTSUFFTABLERIGHTS);
  FDataPassword->Decrypt(Buffer, BufferSize);
}
