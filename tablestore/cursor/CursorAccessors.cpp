// The cursor's accessors: header values (from the table manager while
// open, read afresh while closed), the record prefix in caller buffers,
// the B-tree level bookkeeping and what the table files ask of a cursor.
#include <algorithm>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// BlobField compares a field's type with this value, so the BLOB helpers built on it leave fields
// of other types untouched.
constexpr std::uint8_t BlobDataType = 3;
// The BLOB signature follows the null byte and the 4-byte first block.
constexpr std::int32_t BlobSignatureOffset = 5;

}  // namespace

// --- What the table files ask -----------------------------------------------------------------

std::int32_t TCursorPosition::ReadAheadRecordCount(int Direction, std::int32_t Limit) {
  return IndexReadAheadSize(Direction, Limit);
}

void TCursorTable::LogRepairMessage(const std::string& Message) {
  // Without a handler the message is dropped. ClearOpenState sets OnLog to null, so a handler has
  // to be assigned again after a close, and before OpenCursor if it is to receive what the rebuild
  // during opening reports.
  if (OnLog) OnLog(Message);
}

// --- Header values ------------------------------------------------------------------------------

// The data header of a closed cursor's table, read afresh (without
// decoding anything beyond the plain header).
TVersoDataHeader TCursorTable::ClosedDataHeader() const {
  // The name comes from FTableName, not from the error table name, which serves messages only.
  const std::string fileName =
      FDatabaseManager->TableFileName(FTableName, GetVersoEngineManager().DataExtension());
  TVersoEngineFile file;
  file.SetFileName(fileName);
  file.SetInMemory(FDatabaseManager->InMemory());
  file.SetReadOnly(true);
  file.OpenFile();
  std::uint8_t bytes[VersoFileHeaderSize] = {};
  {
    // Scope guards run in reverse order, so the file is unlocked before it is closed. This one
    // stands before LockFile, so that a lock that raises still leaves the file closed.
    const TScopeExit close([&file] { file.CloseFile(); }, "TVersoCursor::ClosedDataHeader");
    file.LockFile();
    const TScopeExit unlock([&file] { file.UnlockFile(); }, "TVersoCursor::ClosedDataHeader");
    file.Seek(0, 0);
    file.Read(bytes, VersoFileHeaderSize);
  }
  // The bytes are a local copy, so decoding needs neither the lock nor the open file.
  return DecodeDataHeader(bytes);
}

std::uint32_t TCursorTable::LocaleID() {
  // While open this is the cursor's own copy, taken in InitializeOpenState. While closed each call
  // opens and reads the data file again, so two header values asked for one after the other can
  // come from different states of the table.
  return FIsOpen ? FLocaleID : ClosedDataHeader().LocaleID;
}

std::int32_t TCursorTable::LastAutoIncID() {
  return FIsOpen ? FTableManager->GetLastAutoIncID() : ClosedDataHeader().LastAutoIncID;
}

void TCursorTable::SetLastAutoIncID(std::int32_t Value) {
  // Does nothing while the cursor is closed, although the getter answers then too.
  if (FIsOpen) FTableManager->SetLastAutoIncID(Value);
}

std::int32_t TCursorTable::BlobBlockSize() {
  return FIsOpen ? FTableManager->GetBlobBlockSize() : ClosedDataHeader().BlobBlockSize;
}

std::int32_t TCursorTable::IndexPageSize() {
  return FIsOpen ? FTableManager->GetIndexPageSize() : ClosedDataHeader().IndexPageSize;
}

std::uint16_t TCursorTable::UserMajorVersion() {
  return FIsOpen ? FTableManager->GetUserMajorVersion() : ClosedDataHeader().UserMajorVersion;
}

std::uint16_t TCursorTable::UserMinorVersion() {
  return FIsOpen ? FTableManager->GetUserMinorVersion() : ClosedDataHeader().UserMinorVersion;
}

std::string TCursorTable::VersionNum() {
  const std::uint8_t version =
      FIsOpen ? FTableManager->GetVersionNum() : ClosedDataHeader().VersionNum;
  return TVersoEngineManager::VersionToStr(version);
}

std::int32_t TCursorTable::LastRecordID() const {
  // The test here is for a table manager, not for FIsOpen: one attached by AttachTableManager
  // already answers before OpenCursor. Without one the result is 0 and the file is not read.
  return FTableManager ? FTableManager->GetLastRecordID() : 0;
}

void TCursorTable::SetLastRecordID(std::int32_t Value) {
  if (FTableManager) FTableManager->Data().SetLastRecordID(Value);
}

std::int32_t TCursorTable::NextRecordID() {
  return FTableManager ? FTableManager->GetNextRecordID() : 0;
}

std::int32_t TCursorTable::LastBlobSignature() const {
  return FTableManager ? FTableManager->GetLastBlobSignature() : 0;
}

void TCursorTable::SetLastBlobSignature(std::int32_t Value) {
  if (FTableManager) FTableManager->Data().SetLastBlobSignature(Value);
}

std::int32_t TCursorTable::NextBlobSignature() {
  return FTableManager ? FTableManager->GetNextBlobSignature() : 0;
}

std::int32_t TCursorTable::NextFreeRecordNumber() const {
  // The head of the chain of deleted slots. With slots 2 and 5 deleted, RecountRecordsAndFreeChain
  // links 2 to 0 and 5 to 2 and sets the head to 5. A result of 0 can therefore mean an empty
  // chain as well as no table manager.
  return FTableManager ? FTableManager->GetNextFreeRecordNumber() : 0;
}

void TCursorTable::SetNextFreeRecordNumber(std::int32_t Value) {
  if (FTableManager) FTableManager->SetNextFreeRecordNumber(Value);
}

// --- Record prefix ---------------------------------------------------------------------------------

std::uint8_t TCursorTable::GetRecordStatus(const std::uint8_t* RecordBuffer) {
  // The leading :: is needed: inside the class the plain name finds this member first, and it
  // would call itself without end.
  return ::GetRecordStatus(RecordBuffer);
}

void TCursorTable::PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value) {
  ::PutRecordStatus(RecordBuffer, Value);
}

std::int32_t TCursorTable::GetRecordNo(const std::uint8_t* RecordBuffer) {
  return GetRecordNumber(RecordBuffer);
}

void TCursorTable::PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value) {
  PutRecordNumber(RecordBuffer, Value);
}

std::int32_t TCursorTable::GetRecordID(const std::uint8_t* RecordBuffer) {
  return ::GetRecordID(RecordBuffer);
}

void TCursorTable::PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value) {
  ::PutRecordID(RecordBuffer, Value);
}

TMD5Digest TCursorTable::GetRecordHash(const std::uint8_t* RecordBuffer) {
  return ::GetRecordHash(RecordBuffer);
}

void TCursorTable::PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value) {
  ::PutRecordHash(RecordBuffer, Value);
}

// The one check behind the three BLOB helpers below; null tells them to leave the buffer alone.
// Physical looks the field up by position in the table manager's definitions, otherwise the
// cursor's own definitions are used, as they also are when no table manager is there.
TVersoFieldDefinition* TCursorRecords::BlobField(std::uint16_t FieldNum, bool Physical) const {
  TVersoFieldDefinition* field = nullptr;
  if (Physical && FTableManager)
    field = FTableManager->GetFieldDefinitionByPos(FieldNum);
  else
    field = FieldDefinition(FieldNum);
  if (!field || field->DataType != BlobDataType) return nullptr;
  // The 8-byte value must lie inside the record.
  if (field->Offset + 1 + 8 > FRecordSize) return nullptr;
  // For a field at offset 100 the null byte is at 100 and the value at 101 to 108, so the record
  // must have at least 109 bytes. After a close FRecordSize is 0 and no field passes.
  return field;
}

std::int32_t TCursorTable::GetBlobSignature(std::uint16_t FieldNum,
                                            const std::uint8_t* RecordBuffer,
                                            bool Physical) const {
  const TVersoFieldDefinition* field = Self().BlobField(FieldNum, Physical);
  // With the field at offset 100 this reads bytes 105 to 108. The 0 for a field that BlobField
  // refuses cannot be told from a stored 0.
  return field ? GetInt32LE(RecordBuffer + field->Offset + BlobSignatureOffset) : 0;
}

void TCursorTable::PutBlobSignature(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                    std::int32_t Value, bool Physical) const {
  const TVersoFieldDefinition* field = Self().BlobField(FieldNum, Physical);
  if (field) PutInt32LE(RecordBuffer + field->Offset + BlobSignatureOffset, Value);
}

void TCursorTable::ResetBlobNull(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                 bool Physical) const {
  const TVersoFieldDefinition* field = Self().BlobField(FieldNum, Physical);
  // Only the null byte changes; the first block and signature behind it stay as they are.
  if (field) RecordBuffer[field->Offset] = 1;
}

// --- B-tree levels --------------------------------------------------------------------------------

std::int32_t TCursorActiveIndex::GetParentPage() const {
  // The vectors are indexed by the level itself, which starts at 1, so entry 0 goes unused. A
  // level nothing was stored for yet reads as 0.
  return FCurrentLevel < FParentPages.size() ? FParentPages[FCurrentLevel] : 0;
}

void TCursorActiveIndex::SetParentPage(std::int32_t Value) {
  // Grows just far enough for the current level: at level 3 an empty vector gets four entries, the
  // skipped ones 0.
  if (FParentPages.size() <= FCurrentLevel) FParentPages.resize(FCurrentLevel + 1u, 0);
  FParentPages[FCurrentLevel] = Value;
}

std::int32_t TCursorActiveIndex::GetParentKeyCounter() const {
  return FCurrentLevel < FParentKeyCounters.size() ? FParentKeyCounters[FCurrentLevel] : 0;
}

void TCursorActiveIndex::SetParentKeyCounter(std::int32_t Value) {
  // The counters grow separately from the pages, so storing a page for a level does not create its
  // counter.
  if (FParentKeyCounters.size() <= FCurrentLevel)
    FParentKeyCounters.resize(FCurrentLevel + 1u, 0);
  FParentKeyCounters[FCurrentLevel] = Value;
}

void TCursorActiveIndex::ClearLevels() {
  FParentPages.clear();
  FParentKeyCounters.clear();
  // Level 1 is the lowest, and LevelDown stops there. AllocateBuffers calls this on each open, so
  // no level outlives the previous one.
  FCurrentLevel = 1;
}

void TCursorActiveIndex::LevelUp() {
  if (FCurrentLevel < 255) ++FCurrentLevel;
}

void TCursorActiveIndex::LevelDown() {
  // The entries of the level being left are kept. Coming back with LevelUp shows the old page and
  // counter until both are set again.
  if (FCurrentLevel > 1) --FCurrentLevel;
}
