// The lock file and its lock managers; see LockFile.h.
#include "tablestore/locks/LockFile.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"

namespace {

// Keeps a database's list of tables in a shared lock file and takes the byte-range locks whose
// positions follow from a table's place in that list. Open creates the file when it is missing,
// opens it and loads the list; AddTable later appends a name under the file's write lock, after
// reading what others added. A table manager turns its id into byte ranges and hands them to the
// database manager's region calls, which lock through FLockFile or, on a read-only database,
// report success without locking. The lock states say what is covered, also by a database-wide
// lock, while the FHolds flags say what must be physically released.
TVersoEngineManager& Manager() { return GetVersoEngineManager(); }

// 255 is the largest length that fits the one length byte of an entry.
std::string CutName(const std::string& Name) {
  return Name.size() > MaxLockFileNameLength ? Name.substr(0, MaxLockFileNameLength) : Name;
}

// An empty suffix never matches, so an empty data extension strips nothing. The size check comes
// before the subtraction, which would otherwise wrap for a text shorter than the suffix.
bool EndsWithText(const std::string& Text, const std::string& Suffix) {
  return !Suffix.empty() && Text.size() >= Suffix.size() &&
         AnsiSameText(std::string_view(Text).substr(Text.size() - Suffix.size()), Suffix);
}

// Holds the lock file's process-wide file section: the file has one file
// pointer for all users of the process.
class TFileSectionGuard {
public:
  explicit TFileSectionGuard(TVersoEngineFile& File) : FFile(File) { FFile.LockFile(); }
  ~TFileSectionGuard() { FFile.UnlockFile(); }
  // A copy would leave the section a second time for a single entry.
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

private:
  TVersoEngineFile& FFile;
};

// A name of this process and thread next to the lock file, for building a
// new lock file aside.
std::string AsideName(const std::string& LockFileName) {
  // Process and thread id keep two creators from writing to the same aside file. It lies in the
  // lock file's own directory, so putting it in place is a plain rename.
  return LockFileName + "." + std::to_string(CurrentProcessID()) + "-" +
         std::to_string(CurrentThreadID()) + ".tmp";
}

}  // namespace

// --- Layout ---------------------------------------------------------------------------

std::int32_t NextUpdateCount(std::int32_t Value) {
  // Zero stands for "no list read yet" in FUpdateCount and must not reach the file, so the counter
  // wraps to 1: 0 gives 1, 5 gives 6 and 2147483647 gives 1. The test for INT32_MAX also avoids a
  // signed overflow.
  return Value <= 0 || Value == INT32_MAX ? 1 : Value + 1;
}

// Sizes the buffer in a first pass and fills it in a second; both cut names by the same rule, or
// the copy would run past the buffer. For "AB" and "CDE" the entries take 3 + 4 = 7 bytes, so the
// result has 15 bytes and its Length field holds 11.
std::vector<std::uint8_t> EncodeLockFile(std::int32_t UpdateCount,
                                         const std::vector<std::string>& Names) {
  std::size_t entries = 0;
  for (const std::string& name : Names) entries += 1 + std::min(name.size(), MaxLockFileNameLength);
  std::vector<std::uint8_t> bytes(LockFileHeaderSize + entries);
  PutInt32LE(bytes.data(), UpdateCount);
  // Length counts its own 4 bytes but not the 4 of the counter, which is why readers subtract 4 to
  // get the size of the entries.
  PutInt32LE(bytes.data() + 4, static_cast<std::int32_t>(4 + entries));
  std::uint8_t* out = bytes.data() + LockFileHeaderSize;
  for (const std::string& name : Names) {
    const std::size_t length = std::min(name.size(), MaxLockFileNameLength);
    *out++ = static_cast<std::uint8_t>(length);
    std::memcpy(out, name.data(), length);
    out += length;
  }
  return bytes;
}

bool ValidLockFileHeader(std::int32_t UpdateCount, std::int32_t Length) {
  // Checked before the length sizes a buffer, so a damaged value can neither go negative after
  // subtracting 4 nor ask for more than 4096 entries of 256 bytes.
  return UpdateCount > 0 && Length >= 4 && Length <= MaxLockFileLength;
}

// Walks from length byte to length byte. On false, Names holds the entries decoded so far, so the
// caller must drop it. A length byte of 0 gives an empty name that still takes up an id.
bool DecodeLockFileNames(const std::uint8_t* Entries, std::size_t Size,
                         std::vector<std::string>& Names) {
  Names.clear();
  std::size_t position = 0;
  while (position < Size) {
    const std::size_t length = Entries[position];
    // Cannot wrap, since position is below Size here. With Size 7 and position 3, a length of 3
    // just fits and 4 is refused.
    if (length > Size - position - 1) return false;
    // Tested before adding: 4096 names pass and the entry after them fails.
    if (Names.size() == static_cast<std::size_t>(MaxLockFileTables)) return false;
    Names.emplace_back(reinterpret_cast<const char*>(Entries + position + 1), length);
    position += 1 + length;
  }
  return true;
}

// Trims again after removing the extension, because blanks may stand before it, and cuts last, so
// that a long name loses its extension first and not a piece of it.
std::string LockFileTableName(const std::string& TableName) {
  std::string name = Trim(TableName);
  const std::string& extension = Manager().DataExtension();
  if (EndsWithText(name, extension)) name = Trim(name.substr(0, name.size() - extension.size()));
  return CutName(name);
}

// --- Table lock manager -------------------------------------------------------------------

TVersoTableLockManager::TVersoTableLockManager(TVersoDatabaseLockManager& LockManager,
                                               std::int32_t TableID,
                                               const std::string& TableName)
    : TVersoBaseObject(&LockManager),
      FLockManager(LockManager),
      FTableID(TableID),
      FTableName(CutName(TableName)) {}

void TVersoTableLockManager::RaiseTableError(std::uint16_t Code) const {
  FLockManager.RaiseLockError(Code, FTableName);
}

// A state marked by a database-wide lock also counts as held, so no read byte is taken under it.
// The state changes only after the lock succeeded; a time-out leaves the manager as it was.
bool TVersoTableLockManager::ReadLock() {
  if (!FLockStates.Empty()) return false;
  const std::int64_t start = FLockManager.Geometry().TableReadRegionStart(FTableID);
  if (!FLockManager.ReadLockRegion(FReadLockSlot, FLockManager.Timeouts().ReadLockTimeout, start))
    RaiseTableError(VERSO_READLOCK);
  FLockStates.Include(lsReadLocked);
  FHoldsReadByte = true;
  return true;
}

void TVersoTableLockManager::ReadUnlock() {
  if (!FLockStates.Contains(lsReadLocked)) return;
  // The slot that ReadLock stored picks the byte within the read region, so FReadLockSlot must not
  // change between the two calls.
  const std::int64_t start = FLockManager.Geometry().TableReadRegionStart(FTableID);
  if (!FLockManager.ReadUnlockRegion(FReadLockSlot, start)) RaiseTableError(VERSO_READUNLOCK);
  FLockStates.Exclude(lsReadLocked);
  FHoldsReadByte = false;
}

// A transaction byte is released again only when this very call took it:
// a byte held before the call stays held, and a time-out changes no state.
bool TVersoTableLockManager::WriteLock(bool TransLock) {
  // False covers both "already write-locked" and "locked now, but without taking the transaction
  // byte"; the caller learns from it only whether it has a transaction byte to give back.
  if (FLockStates.Contains(lsWriteLocked)) return false;
  const TVersoLockGeometry& geometry = FLockManager.Geometry();
  const std::uint16_t timeout = FLockManager.Timeouts().WriteLockTimeout;
  bool tookTransByte = false;
  // The transaction byte comes before the write range. When TransLockDatabase has marked the
  // table, the byte is skipped, as the database-wide lock stands in for it.
  if (TransLock && !FLockStates.Contains(lsTransLocked)) {
    if (!FLockManager.WriteLockRegion(timeout, geometry.TableTransLock(FTableID)))
      RaiseTableError(VERSO_WRITELOCK);
    FLockStates.Include(lsTransLocked);
    FHoldsTransByte = true;
    tookTransByte = true;
  }
  if (FLockManager.WriteLockRegion(timeout, geometry.TableWriteLock(FTableID))) {
    FLockStates.Include(lsWriteLocked);
    FHoldsWriteRange = true;
    return tookTransByte;
  }
  // Undone before raising, so a failed call leaves neither a byte nor a state behind that it
  // added.
  if (tookTransByte) {
    FLockManager.WriteUnlockRegion(geometry.TableTransLock(FTableID));
    FLockStates.Exclude(lsTransLocked);
    FHoldsTransByte = false;
  }
  RaiseTableError(VERSO_WRITELOCK);
}

// A write that took the transaction byte gives both back with one unlock
// where the lock file allows it; the write range still goes first.
void TVersoTableLockManager::WriteUnlock(bool TransUnlock) {
  if (!FLockStates.Contains(lsWriteLocked)) return;
  const TVersoLockGeometry& geometry = FLockManager.Geometry();
  const bool withTransByte = TransUnlock && FLockStates.Contains(lsTransLocked);
  // Counts the ranges released, in order: 0 means the write range is still held, 1 that it is
  // gone, 2 that the transaction byte went too.
  const int released =
      withTransByte ? FLockManager.WriteUnlockRegionPair(geometry.TableWriteLock(FTableID),
                                                         geometry.TableTransLock(FTableID))
                    : (FLockManager.WriteUnlockRegion(geometry.TableWriteLock(FTableID)) ? 1 : 0);
  if (released < 1) RaiseTableError(VERSO_WRITEUNLOCK);
  // Recorded before the second check: if only the transaction byte failed, the write range is
  // really free and must not be released again later.
  FLockStates.Exclude(lsWriteLocked);
  FHoldsWriteRange = false;
  if (!withTransByte) return;
  if (released < 2) RaiseTableError(VERSO_WRITEUNLOCK);
  FLockStates.Exclude(lsTransLocked);
  FHoldsTransByte = false;
}

// False tells the caller that the byte, or the database-wide lock standing in for it, was there
// before, so this call gives it nothing to release.
bool TVersoTableLockManager::TransLock() {
  if (FLockStates.Contains(lsTransLocked)) return false;
  if (!FLockManager.WriteLockRegion(FLockManager.Timeouts().TransLockTimeout,
                                    FLockManager.Geometry().TableTransLock(FTableID)))
    RaiseTableError(VERSO_TRANSLOCK);
  FLockStates.Include(lsTransLocked);
  FHoldsTransByte = true;
  return true;
}

void TVersoTableLockManager::TransUnlock() {
  if (!FLockStates.Contains(lsTransLocked)) return;
  if (!FLockManager.WriteUnlockRegion(FLockManager.Geometry().TableTransLock(FTableID)))
    RaiseTableError(VERSO_TRANSUNLOCK);
  FLockStates.Exclude(lsTransLocked);
  FHoldsTransByte = false;
}

// All sessions of a process share one handle per file, so a lock left
// behind by a freed manager would block this process's other sessions for
// as long as any of them keeps the file open.
void TVersoTableLockManager::ReleaseHeldLocks() {
  const TVersoLockGeometry& geometry = FLockManager.Geometry();
  // Goes by the FHolds flags and not by the states, because a state can stand for a database-wide
  // lock that this object does not own. Results are ignored: this runs from the database manager's
  // destructor, where raising is no option.
  if (FHoldsReadByte)
    FLockManager.ReadUnlockRegion(FReadLockSlot, geometry.TableReadRegionStart(FTableID));
  if (FHoldsWriteRange) FLockManager.WriteUnlockRegion(geometry.TableWriteLock(FTableID));
  if (FHoldsTransByte) FLockManager.WriteUnlockRegion(geometry.TableTransLock(FTableID));
  FHoldsReadByte = FHoldsWriteRange = FHoldsTransByte = false;
  FLockStates = TVersoLockStates();
}

// --- Database lock manager: life ------------------------------------------------------------

TVersoDatabaseLockManager::TVersoDatabaseLockManager(TVersoBaseObject* Owner,
                                                     const std::string& Directory, bool InMemory,
                                                     const std::string& DatabaseName,
                                                     TVersoListTableNamesEvent ListTableNames)
    : TVersoBaseObject(Owner),
      FDirectory(Directory),
      FInMemory(InMemory),
      FDatabaseName(DatabaseName),
      FListTableNames(std::move(ListTableNames)),
      FGeometry(CurrentLockLayout()),
      FTimeouts(EngineLockTimeouts()) {
  // FDirectory must already end in a path delimiter, as the two parts are simply joined. Nothing
  // is opened here; Open does that.
  FLockFile.SetFileName(FDirectory + Manager().LockFileName);
  FLockFile.SetInMemory(FInMemory);
  FLockFile.SetHidden(true);
}

// The locks go back while the file is still open, tables first and database-wide locks after them.
// The table managers are freed before the file closes, and no failure is raised.
TVersoDatabaseLockManager::~TVersoDatabaseLockManager() {
  for (auto it = FTableLockManagers.rbegin(); it != FTableLockManagers.rend(); ++it)
    (*it)->ReleaseHeldLocks();
  if (FHoldsTransWriteLock) WriteUnlockRegion(FGeometry.DatabaseTransWriteLock());
  if (FHoldsTransLock) WriteUnlockRegion(FGeometry.DatabaseTransLock());
  FTableLockManagers.clear();
  FLockFile.CloseFile();
}

void TVersoDatabaseLockManager::ReleaseReadOnlyFile() {
  // Only a read-only manager can do without its file; in a writable one the lock calls would fail
  // from here on.
  assert(FReadOnly);
  FLockFile.CloseFile();
}

void TVersoDatabaseLockManager::RaiseLockError(std::uint16_t Code,
                                               const std::string& TableName) const {
  Manager().RaiseError(Code, {}, {}, FDatabaseName, TableName);
}

void TVersoDatabaseLockManager::RaiseDamaged() const {
  RaiseLockError(VERSO_HEADERCORRUPT, LockFileName());
}

// Milliseconds during which CreateLockFileIfMissing repeats a failed attempt, in the same unit as
// OpenRetryTime.
std::uint32_t TVersoDatabaseLockManager::CreateWindow() const { return FInMemory ? 130 : 3; }

// --- Database lock manager: creating and opening the file -------------------------------------

void TVersoDatabaseLockManager::Open() {
  // One attempt is made before the first pause. Creation is part of the loop, so a lock file that
  // vanishes between two attempts is made again.
  TVersoLockWait wait(OpenRetryTime);
  std::uint16_t failure = 0;
  do {
    CreateLockFileIfMissing();
    if (!FLockFile.Exists()) {
      EnterReadOnly();
      return;
    }
    if (TryOpen(failure)) return;
  } while (wait.Pause());
  RaiseLockError(failure, LockFileName());
}

// Only a folder that takes no new files (no rights, a read-only medium, no
// such folder) makes a database read-only. Any other failure, a full disk
// say, would take writing away without a word, so it ends the open.
void TVersoDatabaseLockManager::EnterReadOnly() {
  // FCreateFailure holds the code of the last failed creation, from writing the aside file or from
  // renaming it.
  if (FCreateFailure != 0 && FCreateFailure != VERSO_OSEACCES && FCreateFailure != VERSO_OSENOENT)
    RaiseLockError(FCreateFailure, LockFileName());
  FReadOnly = true;
  LogInfo("TVersoDatabaseLockManager::Open",
          "Datenbank schreibgeschuetzt geoeffnet: keine Sperrdatei anzulegen in " + FDirectory);
}

// Another opener may create the file at the same moment; whoever renames
// first has created it, and the others open that file.
void TVersoDatabaseLockManager::CreateLockFileIfMissing() {
  TVersoLockWait wait(CreateWindow());
  // The test at the top also ends the loop when another opener has created the file during the
  // pause.
  while (!FLockFile.Exists()) {
    if (CreateAside() != TCreateResult::Failed) return;
    if (!wait.Pause()) return;
  }
}

TVersoDatabaseLockManager::TCreateResult TVersoDatabaseLockManager::CreateAside() {
  const std::string asideName = AsideName(LockFileName());
  try {
    WriteNewFile(asideName);
  } catch (const EVersoEngineError& error) {
    // Tried again while the window lasts; the code decides at the end.
    FCreateFailure = error.ErrorCode();
    // Removes what a broken-off write may have left. The list built for that file goes too, since
    // its ids count only if the file gets into place.
    Manager().DeleteFile(asideName, FInMemory);
    ForgetList();
    return TCreateResult::Failed;
  }
  // A failed rename returns the negated error code, which is turned positive again below.
  const std::int32_t renamed = Manager().RenameFile(asideName, FInMemory, LockFileName());
  if (renamed == 0) return TCreateResult::Created;
  Manager().DeleteFile(asideName, FInMemory);
  // The winner may have listed the tables in another order, and lock bytes are placed by id, so
  // the ids must come from the winner's file.
  ForgetList();
  if (FLockFile.Exists()) return TCreateResult::Exists;
  FCreateFailure = static_cast<std::uint16_t>(-renamed);
  return TCreateResult::Failed;
}

void TVersoDatabaseLockManager::WriteNewFile(const std::string& FileName) {
  TVersoEngineFile file;
  file.SetFileName(FileName);
  file.SetInMemory(FInMemory);
  file.SetHidden(true);
  file.CreateFile();
  // Restarts the counter, so that a new file holds 1.
  FUpdateCount = 0;
  BuildTableList();
  const std::int32_t count = NextUpdateCount(FUpdateCount);
  const std::vector<std::uint8_t> bytes = EncodeLockFile(count, ListedNames());
  file.Seek(soFromBeginning, 0);
  file.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  file.Flush();
  // Content is flushed and the file closed before CreateAside renames it, so other openers find a
  // whole list under the final name. FUpdateCount is set only after that.
  file.CloseFile();
  FUpdateCount = count;
}

// A refused open is tried again: so is a read-write open that the file
// layer could only grant read-only although the file is not marked so,
// since a database must not turn read-only by a passing refusal.
bool TVersoDatabaseLockManager::TryOpen(std::uint16_t& FailureCode) {
  FLockFile.SetExclusive(false);
  FLockFile.SetReadOnly(false);
  try {
    FLockFile.OpenFile();
  } catch (const EVersoEngineError& error) {
    // A refusal for a moment is tried again; Open raises the last code.
    FailureCode = error.ErrorCode();
    return false;
  }
  if (FLockFile.ReadOnly() && !FLockFile.MarkedReadOnly()) {
    FLockFile.CloseFile();
    FailureCode = VERSO_OSEACCES;
    return false;
  }
  // Set before the list is read, because the lock and list calls below go by it: on a marked file
  // they neither lock nor read.
  FReadOnly = FLockFile.MarkedReadOnly();
  // If reading the list raises, the file is closed and the partial list dropped. The error leaves
  // Open at once, as only a refused open is retried.
  const TScopeFail close(
      [this] {
        FLockFile.CloseFile();
        ForgetList();
      },
      "TVersoDatabaseLockManager::TryOpen");
  ReadListAtOpen();
  return true;
}

void TVersoDatabaseLockManager::ReadListAtOpen() {
  // A list is already here when this manager has just created the file. Names others append
  // meanwhile are picked up by AddTable, which reads the list again.
  if (!FTableLockManagers.empty()) return;
  ReadLockLockFile();
  const TScopeExit unlock([this] { ReadUnlockLockFile(); }, "TVersoDatabaseLockManager::ReadListAtOpen");
  ReadTableList();
}

void TVersoDatabaseLockManager::ForgetList() {
  FTableLockManagers.clear();
  FUpdateCount = 0;
}

// --- Database lock manager: the list ------------------------------------------------------------

std::vector<std::string> TVersoDatabaseLockManager::ListedNames() const {
  std::vector<std::string> names;
  names.reserve(FTableLockManagers.size());
  for (const auto& table : FTableLockManagers) names.push_back(table->TableName());
  return names;
}

// Gives ids in listing order and skips repeated names: "Orders", "ORDERS", "Items" become Orders
// with id 1 and Items with id 2. Names beyond the 4096th are left out without an error, unlike in
// AddTable.
void TVersoDatabaseLockManager::BuildTableList() {
  FTableLockManagers.clear();
  std::vector<std::string> names;
  if (FListTableNames) FListTableNames(names);
  for (const std::string& listed : names) {
    const std::string name = LockFileTableName(listed);
    if (FindTable(name) >= 0 || TableCount() == MaxLockFileTables) continue;
    FTableLockManagers.push_back(
        std::make_unique<TVersoTableLockManager>(*this, TableCount() + 1, name));
  }
}

// Searches this manager's copy only; a table appended by others is found after the next
// ReadTableList. The name may come untrimmed and with its extension.
std::int32_t TVersoDatabaseLockManager::FindTable(const std::string& TableName) const {
  const std::string name = LockFileTableName(TableName);
  for (std::size_t i = 0; i < FTableLockManagers.size(); ++i)
    if (CompareTextAnsi(FTableLockManagers[i]->TableName(), name) == 0)
      return static_cast<std::int32_t>(i);
  return -1;
}

void TVersoDatabaseLockManager::CheckTableLimit() const {
  if (TableCount() >= MaxLockFileTables) RaiseLockError(VERSO_DATABASEFULL);
}

// Every length is checked against the file before it is used: a damaged
// lock file raises 8961 instead of driving a read past its end.
void TVersoDatabaseLockManager::ReadTableList() {
  // The caller holds the lock file's read or write lock, so no other manager rewrites the list
  // halfway through.
  if (FReadOnly) return;
  TFileSectionGuard section(FLockFile);
  std::uint8_t header[LockFileHeaderSize] = {};
  FLockFile.Seek(soFromBeginning, 0);
  if (FLockFile.Read(header, 4, true) < 4) RaiseDamaged();
  const std::int32_t count = GetInt32LE(header);
  if (count <= 0) RaiseDamaged();
  // An unchanged counter means an unchanged list, so the usual call costs a single 4-byte read.
  if (count == FUpdateCount) return;
  // Continues at offset 4, where the first read stopped; the entries follow at offset 8. This
  // relies on the section guard, as another user of the shared file pointer could move it in
  // between.
  if (FLockFile.Read(header + 4, 4, true) < 4) RaiseDamaged();
  const std::int32_t length = GetInt32LE(header + 4);
  if (!ValidLockFileHeader(count, length)) RaiseDamaged();
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(length - 4));
  if (!entries.empty() && FLockFile.Read(entries.data(), length - 4, true) < length - 4)
    RaiseDamaged();
  std::vector<std::string> names;
  if (!DecodeLockFileNames(entries.data(), entries.size(), names)) RaiseDamaged();
  // Entries already known stay as they are: ids never change.
  for (std::size_t id = FTableLockManagers.size() + 1; id <= names.size(); ++id)
    FTableLockManagers.push_back(std::make_unique<TVersoTableLockManager>(
        *this, static_cast<std::int32_t>(id), names[id - 1]));
  // Set last: if anything above raises, the old counter stays and the next call reads the list
  // again. With 2 tables known and 4 in the file, ids 3 and 4 were added from names[2] and
  // names[3].
  FUpdateCount = count;
}

// The entries go first and the counter and length last: a write cut short
// leaves the old header, which still describes a whole list.
void TVersoDatabaseLockManager::WriteTableList() {
  if (FReadOnly) return;
  TFileSectionGuard section(FLockFile);
  // The caller must hold the write lock and have read the list under it; otherwise entries that
  // others appended would be overwritten and their ids given to other tables.
  const std::int32_t count = NextUpdateCount(FUpdateCount);
  const std::vector<std::uint8_t> bytes = EncodeLockFile(count, ListedNames());
  const auto entryBytes = static_cast<std::int32_t>(bytes.size()) - LockFileHeaderSize;
  if (entryBytes > 0) {
    FLockFile.Seek(soFromBeginning, LockFileHeaderSize);
    FLockFile.Write(bytes.data() + LockFileHeaderSize, entryBytes);
  }
  FLockFile.Seek(soFromBeginning, 0);
  FLockFile.Write(bytes.data(), LockFileHeaderSize);
  FLockFile.Flush();
  FUpdateCount = count;
}

// The returned entry belongs to this manager and stays at its address when the list grows. A known
// name is returned before the limit is checked, so a full list still serves its tables.
TVersoTableLockManager* TVersoDatabaseLockManager::AddTable(const std::string& TableName) {
  const std::string name = LockFileTableName(TableName);
  WriteLockLockFile();
  const TScopeExit unlock([this] { WriteUnlockLockFile(); }, "TVersoDatabaseLockManager::AddTable");
  ReadTableList();
  const std::int32_t index = FindTable(name);
  if (index >= 0) return Table(index);
  CheckTableLimit();
  FTableLockManagers.push_back(
      std::make_unique<TVersoTableLockManager>(*this, TableCount() + 1, name));
  // Declared after the unlock guard and therefore run before it: the entry that never reached the
  // file is gone before the write lock is released.
  const TScopeFail unlist([this] { FTableLockManagers.pop_back(); }, "TVersoDatabaseLockManager::AddTable");
  WriteTableList();
  return FTableLockManagers.back().get();
}

// --- Database lock manager: locks -------------------------------------------------------------

bool TVersoDatabaseLockManager::ReadLockRegion(std::uint16_t& Slot, std::uint16_t Timeout,
                                               std::int64_t RegionStart) {
  if (FReadOnly) {
    // Nothing is locked, but the caller still gets a slot to keep.
    Slot = DrawLockSlot();
    return true;
  }
  // A file that is not open can grant nothing, so the call fails at once instead of waiting out
  // the time.
  if (!FLockFile.IsOpen()) return false;
  return WaitForSlotLock(FLockFile, Slot, Timeout, RegionStart);
}

bool TVersoDatabaseLockManager::ReadUnlockRegion(std::uint16_t Slot, std::int64_t RegionStart) {
  if (FReadOnly) return true;
  // Slots count from 1: with a region starting at 1000, slot 3 is byte 1002. The slot must be the
  // one ReadLockRegion returned for this region.
  return FLockFile.LockRegion(false, 1, RegionStart + Slot - 1);
}

bool TVersoDatabaseLockManager::WriteLockRegion(std::uint16_t Timeout, std::int64_t Offset,
                                                std::int64_t Length) {
  if (FReadOnly) return true;
  if (!FLockFile.IsOpen()) return false;
  return WaitForRegionLock(FLockFile, Timeout, Offset, Length);
}

bool TVersoDatabaseLockManager::WriteUnlockRegion(std::int64_t Offset, std::int64_t Length) {
  if (FReadOnly) return true;
  // LockRegion takes the length before the offset, the reverse of this method's own parameters;
  // both are 64-bit, so a swap would compile.
  return FLockFile.LockRegion(false, Length, Offset);
}

int TVersoDatabaseLockManager::WriteUnlockRegionPair(const TVersoLockRange& First,
                                                     const TVersoLockRange& Second) {
  if (FReadOnly) return 2;
  return FLockFile.UnlockRegionPair(First.Length, First.Offset, Second.Length, Second.Offset);
}

// The slot is kept in FLockSlot, which has room for one: a second read lock taken before the
// unlock would overwrite it and leave the first byte locked.
void TVersoDatabaseLockManager::ReadLockLockFile() {
  if (!ReadLockRegion(FLockSlot, LockFileLockTimeout, FGeometry.LockFileReadRegion().Offset))
    RaiseLockError(VERSO_LOCKREADLOCK);
}

void TVersoDatabaseLockManager::ReadUnlockLockFile() {
  if (!ReadUnlockRegion(FLockSlot, FGeometry.LockFileReadRegion().Offset))
    RaiseLockError(VERSO_LOCKREADUNLOCK);
}

void TVersoDatabaseLockManager::WriteLockLockFile() {
  if (!WriteLockRegion(LockFileLockTimeout, FGeometry.LockFileWriteLock()))
    RaiseLockError(VERSO_LOCKWRITELOCK);
}

void TVersoDatabaseLockManager::WriteUnlockLockFile() {
  if (!WriteUnlockRegion(FGeometry.LockFileWriteLock())) RaiseLockError(VERSO_LOCKWRITEUNLOCK);
}

void TVersoDatabaseLockManager::TransLockDatabase() {
  if (!WriteLockRegion(FTimeouts.TransLockTimeout, FGeometry.DatabaseTransLock()))
    RaiseLockError(VERSO_TRANSLOCK);
  // Lets the destructor release the lock if TransUnlockDatabase is never reached.
  FHoldsTransLock = true;
  // With the state marked, TransLock and WriteLock on a listed table take no transaction byte of
  // their own. The tables' FHolds flags stay untouched, so ReleaseHeldLocks does not release a
  // byte on account of this mark.
  for (const auto& table : FTableLockManagers) table->IncludeState(lsTransLocked);
}

void TVersoDatabaseLockManager::TransUnlockDatabase() {
  // Raises before anything is changed, so after a failure the flag and the table states still show
  // the lock as held.
  if (!WriteUnlockRegion(FGeometry.DatabaseTransLock())) RaiseLockError(VERSO_TRANSUNLOCK);
  FHoldsTransLock = false;
  for (auto it = FTableLockManagers.rbegin(); it != FTableLockManagers.rend(); ++it)
    (*it)->ExcludeState(lsTransLocked);
}

void TVersoDatabaseLockManager::TransWriteLockDatabase() {
  // Waits for the write lock time-out, but reports failure with the same code as
  // TransLockDatabase.
  if (!WriteLockRegion(FTimeouts.WriteLockTimeout, FGeometry.DatabaseTransWriteLock()))
    RaiseLockError(VERSO_TRANSLOCK);
  FHoldsTransWriteLock = true;
  // While marked, ReadLock and WriteLock on these tables return false at once and lock nothing.
  for (const auto& table : FTableLockManagers) table->IncludeState(lsWriteLocked);
}

void TVersoDatabaseLockManager::TransWriteUnlockDatabase() {
  // The states are cleared only after the range is free, as in TransUnlockDatabase.
  if (!WriteUnlockRegion(FGeometry.DatabaseTransWriteLock())) RaiseLockError(VERSO_TRANSUNLOCK);
  FHoldsTransWriteLock = false;
  for (auto it = FTableLockManagers.rbegin(); it != FTableLockManagers.rend(); ++it)
    (*it)->ExcludeState(lsWriteLocked);
}
