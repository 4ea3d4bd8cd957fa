// The cursor's life: creation, opening with its checks (and the rebuild
// after a lost index file), closing, the checks of structure operations
// and change detection.
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/format/FileFormats.h"

#include <algorithm>
#include <cassert>
#include <exception>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

bool EndsWithNoCase(const std::string& Text, const std::string& Suffix) {
  if (Suffix.empty() || Text.size() < Suffix.size()) return false;
  return std::equal(Suffix.rbegin(), Suffix.rend(), Text.rbegin(), [](char a, char b) {
    return UpperCaseName(std::string(1, a)) == UpperCaseName(std::string(1, b));
  });
}

// The name without the data extension, cut to 60 characters.
std::string StoredTableName(const std::string& Value) {
  std::string name = Value;
  const std::string& extension = GetVersoEngineManager().DataExtension();
  if (EndsWithNoCase(name, extension)) name.resize(name.size() - extension.size());
  if (name.size() > MaxCursorTableNameLength) name.resize(MaxCursorTableNameLength);
  return name;
}

}  // namespace

// --- Creation and destruction -----------------------------------------------------------

// The parts are built and torn down here, where every type their members
// own is complete.
TCursorTable::TCursorTable(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : FSelf(Self), FDatabaseManager(Owner) {}
TCursorTable::~TCursorTable() = default;
TCursorActiveIndex::TCursorActiveIndex(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : TCursorTable(Self, Owner) {}
TCursorActiveIndex::~TCursorActiveIndex() = default;
TCursorFilters::TCursorFilters(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : TCursorActiveIndex(Self, Owner) {}
TCursorFilters::~TCursorFilters() = default;
TCursorPosition::TCursorPosition(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : TCursorFilters(Self, Owner) {}
TCursorPosition::~TCursorPosition() = default;
TCursorRecords::TCursorRecords(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : TCursorPosition(Self, Owner) {}
TCursorRecords::~TCursorRecords() = default;
TCursorTableWork::TCursorTableWork(TVersoCursor& Self, TVersoDatabaseManager* Owner)
    : TCursorRecords(Self, Owner) {}
TCursorTableWork::~TCursorTableWork() = default;

TVersoCursor::TVersoCursor(TVersoDatabaseManager* Owner, bool NoRemoteCall)
    : TCursorTableWork(*this, Owner) {
  (void)NoRemoteCall;  // sessions are local
  assert(Owner);
  FFilterBitmap = std::make_unique<TVersoSparseBitmap>(false, false, 1);
  FRangeBitmap = std::make_unique<TVersoSparseBitmap>(false, false, 1);
  FFilterHandles = std::make_unique<TVersoHandleObjects>(MaxCursorFilters, false);
  FBlobs = std::make_unique<TCursorBlobs>(*this);
  FTextIndex = std::make_unique<TCursorTextIndex>(*this);
  FDatabaseManager->AddCursor(this);
}

TVersoCursor::~TVersoCursor() {
  FDatabaseManager->RemoveCursor(this);
  try {
    Reset();
  } catch (...) {
    // Tearing down never fails: the table manager is released either way.
    LogCaught(TLogLevel::Error, "TVersoCursor::~TVersoCursor", "Cursor beim Freigeben nicht sauber geschlossen");
  }
}

void TVersoCursor::Reset() {
  CloseCursor(true);
  FFilterKeys.clear();
  FFilterKeyIndexPos = VersoNoIndexPos;
  FFilterKeysWanted = false;
  FPlaceMark.Known = false;
}

// --- Identity -------------------------------------------------------------------------------

TVersoSessionManager* TCursorTable::SessionManager() const {
  return FDatabaseManager->SessionManager();
}

void TCursorTable::SetTableName(const std::string& Value) {
  CheckNotOpen();
  if (Value != FTableName) FTableName = StoredTableName(Value);
}

void TCursorTable::SetErrorTableName(const std::string& Value) {
  if (Value != FErrorTableName) FErrorTableName = StoredTableName(Value);
}

std::string TCursorTable::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TCursorTable::ProperDatabaseName() const {
  return FDatabaseManager->ProperDatabaseName();
}

void TCursorTable::RaiseError(std::uint16_t Code) const {
  FDatabaseManager->EngineManager().RaiseError(Code, {}, {}, ProperDatabaseName(),
                                               ProperTableName());
}

// --- Checks ------------------------------------------------------------------------------------

void TCursorTable::CheckExclusive() const {
  if (!Exclusive) RaiseError(VERSO_NEEDEXCLACCESS);
}

void TCursorTable::CheckNotReadOnly() const {
  // Every writer passes here first: a cursor on a table marked read-only
  // that were writable would change files that may not change.
  assert((!FMarkedReadOnly || ReadOnly) && "a table marked read-only opened writable");
  if (ReadOnly) RaiseError(VERSO_OSEACCES);
}

void TCursorTable::CheckNotOpen() const {
  if (FIsOpen) RaiseError(VERSO_TABLEOPEN);
}

void TCursorTable::CheckTransaction() {
  if (ResultSet && !SourceTable) return;
  FDatabaseManager->CheckTransaction();
}

// --- Opening -------------------------------------------------------------------------------------

void TVersoCursor::AttachTableManager(TVersoTableManager* Value) {
  CheckNotOpen();
  FTableManager = Value;
}

void TVersoCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
  (void)NoRemoteCall;
  if (FIsOpen) return;
  // The files of a remote database are the server's: this cursor would read
  // headers it never opened. Remote tables are read through the remote
  // cursor (tablestore/remote/RemoteCursor.h).
  if (FDatabaseManager->GetIsRemote()) RaiseError(VERSO_REMOTEINVREQUEST);
  FFields.ClearDefinitions();
  FIndexPos = VersoNoIndexPos;
  if (!InitializeOnly) OpenTableManager();
  if (!FTableManager) RaiseError(VERSO_OSENOENT);
  FIsOpen = true;
  const TScopeFail close([this] { CloseCursor(true); }, "TVersoCursor::OpenCursor");
  InitializeOpenState();
}

void TVersoCursor::OpenTableManager() {
  const bool doHeaderChecks = !Repairing && !AlteringStructure;
  FTableManager = FDatabaseManager->OpenTable(FTableName, FErrorTableName, Exclusive, Temporary,
                                              ResultSet, SourceTable, SystemOpen, doHeaderChecks);
}

void TVersoCursor::InitializeOpenState() {
  TVersoTableManager& table = *FTableManager;
  if (table.ReadOnly) ReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  if (FMarkedReadOnly) ReadOnly = true;
  FLocaleID = table.GetLocaleID();
  FCharMap = &FDatabaseManager->EngineManager().GetLocaleCharMap(FLocaleID);
  FFields.SetFieldCount(static_cast<std::uint16_t>(table.GetFieldCount()));
  FRecordSize = static_cast<std::uint16_t>(table.GetRecordSize());
  SynchLastUpdateStamps();
  FFields.BuildFieldDefinitions();
  AllocateBuffers();
  FKeyCounter = 1;
  FSequenceNumber = 1;
  FRange.SetSequences(1, table.GetRecordCount());
  FRange.Lift();
  FFiltersInEffect = false;
  FFilteredRecordCount = 0;
  FFilterKeyPos = 0;
  FIsBOF = false;
  FIsEOF = false;
  if (table.MissingIndex()) RebuildPrimaryIndex();
  // A repair run rebuilds torn indexes itself, logging what it finds.
  if (table.Data().IndexesPending() && !Repairing) RepairTornIndexes();
  if (Repairing) return;
  if (!AlteringStructure) FTextIndex->PrepareTextIndex();
  SelectIndex(SourceTable ? static_cast<std::uint8_t>(VersoPhysicalOrderPos)
                          : static_cast<std::uint8_t>(VersoPrimaryIndexPos));
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TVersoCursor::AllocateBuffers() {
  TVersoDataFile& data = FTableManager->Data();
  for (auto* record : {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord}) {
    *record = std::make_unique<TVersoRecordBuffer>(&data);
    (*record)->SetSize(FRecordSize);
  }
  FCurrentPage = std::make_unique<TVersoPage>(&FTableManager->Index());
  FRange.AllocateKeys();
  FBookmark.assign(MaxCursorKeyBuffer + 4, 0);
  ClearLevels();
}

// The index file was recreated empty (it then holds the automatic primary
// index): under the table's write lock, the primary key of every record in
// use goes into the index and the record count is counted anew; the index
// header is written with them. Nothing is written to a read-only table.
void TCursorTableWork::RebuildPrimaryIndex() {
  TVersoTableManager& table = *FTableManager;
  if (table.ReadOnly) return;
  table.WriteLockTable();
  {
    const TScopeExit unlock([&table] { table.WriteUnlockTable(); }, "TVersoCursor::RebuildPrimaryIndex");
    InsertPrimaryKeys();
    table.FlushBuffers(false, true, true, false, false);
  }
  FRange.SetSequences(1, table.GetRecordCount());
}

void TCursorTableWork::RepairTornIndexes() {
  TVersoTableManager& table = *FTableManager;
  if (table.ReadOnly) return;
  if (Exclusive) {
    BuildAllIndexesAgain();
    return;
  }
  // WriteLockTable builds them when the mark is still there under the lock
  // (a writer that is alive has cleared it by the time it lets go).
  WriteLockTable();
  WriteUnlockTable();
}

void TCursorTableWork::BuildAllIndexesAgain() {
  TVersoTableManager& table = *FTableManager;
  LogRepairMessage("Rebuilding the indexes of the table '" + FTableName +
                   "' after an interrupted write");
  table.HoldInterruptedWriteMark();
  const TScopeFail letGo([&table] { table.StopHoldingMark(); },
                         "TVersoCursor::BuildAllIndexesAgain");
  RecountRecordsAndFreeChain();
  // Emptying the index file also drops the full-text parameter pages.
  FTextIndex->ReadTextIndexParamsHeld();
  table.EmptyIndex();
  std::vector<std::int32_t> dropped;
  for (std::int32_t position = 0; position <= table.GetIndexCount(); ++position)
    if (!BuildIndex(static_cast<std::uint8_t>(position), false, false, false, dropped) ||
        !dropped.empty())
      RaiseError(VERSO_INDEXCORRUPT);
  FTextIndex->WriteTextIndexParamPages();
  FTextIndex->RebuildTextIndex();
  table.ReleaseInterruptedWriteMark(false);
  if (FIsOpen) ForceRefresh();
}

// The records are the truth a dead writer leaves: whole records past the
// counted end are its appends, the count is what is in use, the free-record
// chain links exactly the deleted slots (the highest number first), and the
// record ID and auto-increment counters move past what a record written
// ahead of its header already took.
void TCursorTableWork::RecountRecordsAndFreeChain() {
  TVersoTableManager& table = *FTableManager;
  TCounterCatchUp counters;
  std::int32_t inUse = 0;
  std::int32_t head = 0;
  std::vector<std::int32_t> phantoms;
  const std::int32_t firstPastTheEnd = table.Data().CountRecordsPastTheEnd();
  // Blocks past the BLOB file's end hold the values of records taken in
  // with them: a new value must not be written over them.
  if (auto* blobs = dynamic_cast<TVersoBlobFile*>(table.BlobFile()); blobs && blobs->IsOpen())
    blobs->CountBlocksPastTheEnd();
  const std::int32_t used = table.GetPhysicalRecordsUsed();
  for (std::int32_t number = 1; number <= used; ++number) {
    TVersoRecordBuffer* record = nullptr;
    if (!table.GetRecord(this, number, record) && !table.GetRecord(this, number, record))
      RaiseError(VERSO_FILECORRUPT);
    if (firstPastTheEnd > 0 && number >= firstPastTheEnd && FreePhantomRecord(*record))
      phantoms.push_back(number);
    if (record->Status() == VersoRecordDeleted) {
      if (record->NextFreeNumber() != head) {
        record->SetNextFreeNumber(head);
        record->SetDirty(true);
      }
      head = number;
    } else {
      ++inUse;
      NoteCounters(record->Data(), counters);
    }
    table.PutRecord(record);
  }
  table.SetRecordCount(inUse);
  table.SetNextFreeRecordNumber(head);
  CatchUpCounters(counters);
  GiveFreshRecordIDs(phantoms);
}

// A record past the counted end that does not carry its own check is
// what a write torn by a crash left (zeros, or part of the bytes): it
// never becomes a row, its slot joins the free ones.
bool TCursorTableWork::FreePhantomRecord(TVersoRecordBuffer& Record) {
  if (Record.Status() == VersoRecordDeleted || Record.Hash() == CalcRecordHash(Record.Data()))
    return false;
  LogRepairMessage("Dropping the incomplete record # " + std::to_string(Record.Number()) +
                   " past the end of the table '" + FTableName + "'");
  Record.SetStatus(VersoRecordDeleted);
  return true;
}

// A freed slot keeps an ID of its own like every other; the ID a torn
// record holds may be garbage or one a whole record after it holds, so
// the IDs are handed out once the counter has passed every row's.
void TCursorTableWork::GiveFreshRecordIDs(const std::vector<std::int32_t>& Numbers) {
  TVersoTableManager& table = *FTableManager;
  for (const std::int32_t number : Numbers) {
    TVersoRecordBuffer* record = nullptr;
    if (!table.GetRecord(this, number, record) && !table.GetRecord(this, number, record))
      RaiseError(VERSO_FILECORRUPT);
    record->SetID(table.Data().GetNextRecordID());
    table.PutRecord(record);
  }
}

void TCursorRecords::InsertPrimaryKeys() {
  TVersoTableManager& table = *FTableManager;
  const TVersoIndexDefinition& primary = table.GetIndexDefinition(VersoPrimaryIndexPos);
  // A recreated index file has the automatic primary index, which is unique.
  if (!primary.KeyUnique) RaiseError(VERSO_INDEXCORRUPT);
  TVersoIndexTree tree(table.Index(), VersoPrimaryIndexPos, this);
  std::vector<std::uint8_t> key;
  table.SetRecordCount(0);
  const std::int32_t used = table.GetPhysicalRecordsUsed();
  for (std::int32_t number = 1; number <= used; ++number) {
    TVersoRecordBuffer* record = nullptr;
    if (!table.GetRecord(this, number, record) && !table.GetRecord(this, number, record))
      RaiseError(VERSO_FILECORRUPT);
    const bool inUse = record->Status() != VersoRecordDeleted;
    if (inUse) {
      key.assign(primary.KeySize, 0);
      BuildRecordKey(table, primary, FLocaleID, record->Data(), key.data());
    }
    table.PutRecord(record);
    if (!inUse) continue;
    tree.InsertIndexKey(key.data(), number);
    table.IncRecordCount();
  }
}

// --- Closing ---------------------------------------------------------------------------------------

void TVersoCursor::CloseCursor(bool FreeIfTemporary) {
  if (!FIsOpen) {
    // A manager attached for an initialising open that never happened.
    if (FTableManager) CloseTableManager(FreeIfTemporary);
    return;
  }
  FreeCachedUpdates();
  FBlobs->DropAllBuffers();
  FFilterHandles->FreeObjects();
  FFilters.clear();
  FFiltersInEffect = false;
  FFilterKeys.clear();
  FFilterKeyIndexPos = VersoNoIndexPos;
  FFilterKeysWanted = false;
  FPlaceMark.Known = false;
  FRange.Lift();
  ClearPosition();
  // A failed write of the full-text parameters is reported, but only once
  // the cursor is closed: a cursor that cannot close is worse.
  std::exception_ptr writeFailure;
  try {
    if (FTextIndex->TextIndexParamsDirty()) FTextIndex->WriteTextIndexParams();
  } catch (...) {
    // Raised once the cursor is closed, below.
    writeFailure = std::current_exception();
  }
  FTextIndex->ResetTextIndexParams();
  ReleaseBuffers();
  CallbackRecordObject.reset();
  CacheCallbackRecordObject.reset();
  {
    const TScopeExit clear([this] { ClearOpenState(); }, "TVersoCursor::CloseCursor");
    CloseTableManager(FreeIfTemporary);
  }
  if (writeFailure) std::rethrow_exception(writeFailure);
}

void TVersoCursor::ClearPosition() {
  FIndexTree.reset();
  FKeyComparison.reset();
  FCurRecordNumber = 0;
  FKeyCounter = 0;
  FSequenceNumber = 0;
  FRange.SetSequences(0, 0);
  FFilteredRecordCount = 0;
  FFilterKeyPos = 0;
  FIsBOF = false;
  FIsEOF = false;
}

void TVersoCursor::ReleaseBuffers() {
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FRange.ReleaseKeys();
  FBookmark.clear();
}

void TVersoCursor::CloseTableManager(bool FreeIfTemporary) {
  TVersoTableManager* table = FTableManager;
  FTableManager = nullptr;
  FDatabaseManager->CloseTable(table, FreeIfTemporary, ResultSet, SourceTable, SystemOpen);
}

void TVersoCursor::ClearOpenState() {
  FLocaleID = 0;
  FCharMap = nullptr;
  FFields.Clear();
  FRecordSize = 0;
  FIndexPos = VersoNoIndexPos;
  FMarkedReadOnly = false;
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
  OnProgress = nullptr;
  OnDataLost = nullptr;
  FIsOpen = false;
}

// --- Change detection ----------------------------------------------------------------------

bool TCursorTable::PerformChangeDetection() const {
  if (Exclusive || FMarkedReadOnly || !FTableManager) return false;
  return FDataUpdateStamp != static_cast<std::uint32_t>(FTableManager->GetDataLastUpdateStamp()) ||
         FIndexUpdateStamp !=
             static_cast<std::uint32_t>(FTableManager->GetIndexLastUpdateStamp()) ||
         FBlobUpdateStamp != static_cast<std::uint32_t>(FTableManager->GetBlobLastUpdateStamp());
}

void TCursorTable::SynchLastUpdateStamps() {
  FDataUpdateStamp = static_cast<std::uint32_t>(FTableManager->GetDataLastUpdateStamp());
  FIndexUpdateStamp = static_cast<std::uint32_t>(FTableManager->GetIndexLastUpdateStamp());
  FBlobUpdateStamp = static_cast<std::uint32_t>(FTableManager->GetBlobLastUpdateStamp());
}

void TCursorTable::CheckForChanges() {
  if (NoCursorChangeDetection || !PerformChangeDetection()) return;
  ForceRefresh();
}

void TCursorTable::ForceRefresh() {
  SynchLastUpdateStamps();
  Self().ResetActiveFilters();
  Self().RefreshRangeAndFilters();
  Self().RepositionCurrentRecord();
  Self().FRefreshOwed = false;
}

void TCursorTable::ReadLockTable() {
  if (Exclusive || FMarkedReadOnly) return;
  const bool changed = FTableManager->ReadLockTable();
  // As with the write lock: a failed refresh must not keep writers out.
  const TScopeFail unlock([this] { FTableManager->ReadUnlockTable(); }, "TVersoCursor::ReadLockTable");
  if (changed || PerformChangeDetection()) ForceRefresh();
}

void TCursorTable::ReadUnlockTable() {
  if (Exclusive || FMarkedReadOnly) return;
  FTableManager->ReadUnlockTable();
}

void TCursorTable::BeginReadAccess() {
  const TVersoSessionManager* session = SessionManager();
  if (session && session->StrictChangeDetection())
    ReadLockTable();
  else
    CheckForChanges();
  if (Self().FRefreshOwed) ForceRefresh();
}

void TCursorTable::EndReadAccess() { ReadUnlockTable(); }

void TCursorTable::Refresh() {
  ReadLockTable();
  ReadUnlockTable();
}
