#include "tablestore/format/DataFile.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"

namespace {


TMD5Digest EngineSignatureDigest() { return GetVersoEngineManager().SignatureDigest(); }

std::int64_t MaximumFileSize() {
  const std::int64_t value = GetVersoEngineManager().MaximumFileSize;
  return value > 0 ? value : VersoMaxFileSize;
}

std::int32_t MaximumNumRecords() {
  const std::int32_t value = GetVersoEngineManager().MaximumNumRecords;
  return value > 0 ? value : VersoMaxNumRecords;
}

bool SameName(const std::string& A, const std::string& B) {
  return TrimmedUpperCaseName(A) == TrimmedUpperCaseName(B);
}

bool ValidFirstCharacter(const std::string& Name) {
  return !Name.empty() && IsValidFieldName(Name.substr(0, 1));
}

// The records were written by the stored sizes and offsets; when these and
// the record length all agree with each other, a length word that gives
// another size is the damaged part, not the layout.
bool StoredLayoutHolds(const std::vector<TVersoFieldDefinition>& Stored,
                       const std::vector<TVersoStoredFieldSize>& Sizes, std::int32_t RecordLength) {
  if (Stored.empty() || Sizes.size() != Stored.size()) return false;
  std::int64_t offset = VersoRecordPrefixSize;
  for (std::size_t i = 0; i < Stored.size(); ++i) {
    if (Stored[i].Offset != offset) return false;
    offset += std::int64_t{Sizes[i].DataSize} + 1;
  }
  return (offset + 7) / 8 * 8 == RecordLength;
}

// The length that gives a field of this type the stored size, 0 when no
// valid length does.
std::int32_t LengthOfSize(const TVersoFieldDefinition& Field, std::uint16_t StoredSize) {
  if (!FieldHasLength(Field.DataType)) return 0;
  const std::int32_t limit = MaxFieldLength(Field.DataType, Field.SubType);
  for (std::int32_t length = 1; length <= limit; ++length)
    if (FieldDataSize(Field.DataType, Field.SubType, length) == StoredSize) return length;
  return 0;
}

TVersoFieldDefinition PseudoField(std::uint16_t FieldNum, const char* Name, std::uint8_t DataType,
                                  std::uint8_t SubType, std::uint16_t Length,
                                  std::uint16_t DataSize, std::uint16_t Offset) {
  TVersoFieldDefinition field;
  field.FieldNum = FieldNum;
  field.FieldName = Name;
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  field.DataSize = DataSize;
  field.Offset = Offset;
  return field;
}

}  // namespace

std::string UpperCaseName(const std::string& Name) {
  std::string upper = Name;
  for (char& c : upper) c = LocaleZeroUpperChar(c);
  return upper;
}

bool SameUpperCaseName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (LocaleZeroUpperChar(A[i]) != LocaleZeroUpperChar(B[i])) return false;
  return true;
}

std::string TrimmedUpperCaseName(const std::string& Name) {
  const auto first = Name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = Name.find_last_not_of(' ');
  return UpperCaseName(Name.substr(first, last - first + 1));
}

// --- TVersoRecordBuffer ----------------------------------------------------------------

std::uint8_t TVersoRecordBuffer::Status() const { return GetRecordStatus(Data()); }

void TVersoRecordBuffer::SetStatus(std::uint8_t Value) {
  PutRecordStatus(Data(), Value);
  SetDirty(true);
}

std::int32_t TVersoRecordBuffer::NextFreeNumber() const {
  return Status() == VersoRecordDeleted ? GetRecordNumber(Data()) : 0;
}

void TVersoRecordBuffer::SetNextFreeNumber(std::int32_t Value) {
  PutRecordNumber(Data(), Value);
  SetDirty(true);
}

std::int32_t TVersoRecordBuffer::OriginalNumber() const { return GetRecordNumber(Data()); }

void TVersoRecordBuffer::SetOriginalNumber(std::int32_t Value) { PutRecordNumber(Data(), Value); }

std::int32_t TVersoRecordBuffer::ID() const { return GetRecordID(Data()); }

void TVersoRecordBuffer::SetID(std::int32_t Value) {
  PutRecordID(Data(), Value);
  SetDirty(true);
}

TMD5Digest TVersoRecordBuffer::Hash() const { return GetRecordHash(Data()); }

void TVersoRecordBuffer::SetHash(const TMD5Digest& Value) {
  PutRecordHash(Data(), Value);
  SetDirty(true);
}

// --- Setup and units -----------------------------------------------------------------

TVersoDataFile::TVersoDataFile(TVersoTableManagerBase* TableManager)
    : TVersoBufferedFile(TableManager),
      FRecordIDField(PseudoField(VersoRecordIDFieldNum, VersoRecordIDFieldName, vdtInteger, 0, 0,
                                 4, VersoRecordIDOffset)),
      FRecordHashField(PseudoField(VersoRecordHashFieldNum, VersoRecordHashFieldName, vdtBytes,
                                   VersoRecordHashSubType, 16, 16, VersoRecordHashOffset)) {}

TVersoDataFile::~TVersoDataFile() { CloseFile(); }

std::unique_ptr<TVersoBuffer> TVersoDataFile::NewBufferObject() {
  return std::make_unique<TVersoRecordBuffer>(this);
}

void TVersoDataFile::RaiseBufferError() { RaiseTableError(VERSO_FILECORRUPT); }

void TVersoDataFile::CheckCanGrow() {
  if (IOBlocksUsed() >= MaximumNumRecords() || FileSize() > MaximumFileSize())
    RaiseTableError(VERSO_TABLEFULL);
}

void TVersoDataFile::AddUnit() {
  FHeader.NextEndingRecord++;
  MarkHeaderDirty();
}

std::int32_t TVersoDataFile::MaxBufferCount() const {
  return BufferCountWithin(GetVersoEngineManager().MaxDataBufferCount, GetVersoEngineManager().MaxDataBufferSize);
}

std::int32_t TVersoDataFile::ReadAheadCapacity() const {
  return std::max(1, BufferCapacity() / 4);
}

std::int32_t TVersoDataFile::ReadAheadCount(TVersoCursorBase* Cursor, int Direction) {
  return Cursor ? Cursor->ReadAheadRecordCount(Direction, ReadAheadBuffers()) : 1;
}

// --- File life ----------------------------------------------------------------------

void TVersoDataFile::CreateFile() {
  TVersoBufferedFile::CreateFile();
  FHeader = NewDataHeader(EngineSignatureDigest());
  FMarkStored = false;
  FStoredHeaderKnown = false;
  FFieldDefinitions.clear();
  FFieldsAreDirty = false;
}

void TVersoDataFile::OpenFile() {
  if (IsOpen()) return;
  TVersoBufferedFile::OpenFile();
  TScopeFail closeAgain([this] { CloseFile(); }, "TVersoDataFile::OpenFile");
  OpenChecked();
}

void TVersoDataFile::OpenChecked() {
  FHeader = TVersoDataHeader();
  FFieldDefinitions.clear();
  ReadHeader();
  CheckOpenedHeader();
  if (FHeader.Encrypted) {
    if (!TableManager()) RaiseTableError(VERSO_NOTSUFFTABLERIGHTS);
    TableManager()->VerifyDigest(FHeader.Digest);
  }
  ReadFieldDefinitions();
  InitializeBuffers();
}

void TVersoDataFile::CheckOpenedHeader() {
  // Sizes and counts are checked before anything divides by them or sizes
  // a buffer with them.
  const std::uint16_t code = CheckDataHeaderOnOpen(FHeader, EngineSignatureDigest());
  if (code != 0) RaiseTableError(code);
}

void TVersoDataFile::CloseFile() {
  FFieldDefinitions.clear();
  FStoredHeaderKnown = false;
  TVersoBufferedFile::CloseFile();
}

void TVersoDataFile::UpdateHeader(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                                  std::uint16_t UserMinorVersion, std::int32_t LastAutoIncID,
                                  std::int32_t BlobBlockSize, std::int32_t IndexPageSize,
                                  const std::string& Description, const TMD5Digest& Digest,
                                  bool Encrypted) {
  FHeader.LocaleID = LocaleID;
  FHeader.UserMajorVersion = UserMajorVersion;
  FHeader.UserMinorVersion = UserMinorVersion;
  FHeader.LastAutoIncID = LastAutoIncID == -1 ? 0 : LastAutoIncID;
  FHeader.BlobBlockSize = BlobBlockSize;
  FHeader.IndexPageSize = IndexPageSize;
  FHeader.Description = Description.substr(0, VersoMaxDescriptionLength);
  FHeader.Digest = Digest;
  FHeader.Encrypted = Encrypted;
  MarkHeaderDirty();
}

void TVersoDataFile::SetFieldDefinitions(const std::vector<TVersoFieldDefinition>& Definitions) {
  if (Definitions.size() > static_cast<std::size_t>(VersoMaxFieldCount))
    RaiseTableError(VERSO_FLDLIMIT);
  std::int32_t blobFields = 0;
  std::int64_t length = VersoRecordPrefixSize;
  for (const auto& definition : Definitions) {
    if (definition.DataType == vdtBlob && ++blobFields > VersoMaxBlobFieldCount)
      RaiseTableError(VERSO_BLOBLIMIT);
    if (!definition.ExpressionField) length += definition.DataSize + 1;
  }
  length = (length + 7) / 8 * 8;
  if (length > VersoRecordLengthLimit) RaiseTableError(VERSO_RECTOOBIG);
  // Checked first, so that a refused set leaves the old one in place.
  FFieldDefinitions = Definitions;
  FHeader.FieldCount = static_cast<std::uint16_t>(Definitions.size());
  FHeader.BlobFieldCount = static_cast<std::uint16_t>(blobFields);
  FHeader.RecordLength = static_cast<std::uint16_t>(length);
  MarkHeaderDirty();
  FFieldsAreDirty = true;
}

// --- Header ----------------------------------------------------------------------------

void TVersoDataFile::ReadHeaderBytes(TVersoDataHeader& Header) {
  std::uint8_t buffer[VersoFileHeaderSize];
  FStoredHeaderKnown = false;
  ReadAt(0, buffer, VersoFileHeaderSize);
  Header = DecodeDataHeader(buffer);
  KeepStoredHeader(buffer);
}

void TVersoDataFile::KeepStoredHeader(const std::uint8_t* Bytes) {
  std::memcpy(FStoredHeader.data(), Bytes, VersoFileHeaderSize);
  FStoredHeaderKnown = true;
}

bool TVersoDataFile::StoredStampDiffers() { return StoredStamp() != FHeader.UpdateStamp; }

std::uint32_t TVersoDataFile::StoredStamp() {
  std::uint8_t stamp[4];
  if (!ReadMappedStart(stamp, sizeof stamp)) ReadAt(0, stamp, sizeof stamp);
  return GetHeaderUpdateStamp(stamp);
}

void TVersoDataFile::ReadHeader() {
  ForgetMappedSize();
  TVersoDataHeader header;
  ReadHeaderBytes(header);
  FHeader = header;
  FHeader.IsDirty = false;
  FMarkStored = header.IndexesPending;
}

void TVersoDataFile::WriteHeaderBytes(const TVersoDataHeader& Header) {
  std::uint8_t buffer[VersoFileHeaderSize];
  EncodeDataHeader(Header, buffer);
  FStoredHeaderKnown = false;
  WriteAt(0, buffer, VersoFileHeaderSize);
  KeepStoredHeader(buffer);
}

bool TVersoDataFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  TVersoDataHeader header = FHeader;
  header.UpdateStamp++;
  // Never earlier than the time this file last had: the clock may be set
  // back while the program runs, and readers take the time as an order. A
  // header that was never written holds no time at all, and must not hold
  // every later write at its placeholder.
  const TDateTime held = HoldsNoWriteTime(FHeader) ? 0.0 : FHeader.LastUpdated;
  header.LastUpdated = std::max(StorableLastUpdated(Now()), held);
  header.IsDirty = true;  // the stored byte is the mark as it was at the write
  WriteHeaderBytes(header);
  header.IsDirty = false;
  FHeader = header;
  FMarkStored = header.IndexesPending;
  MarkTableWrittenTo();
  return true;
}

std::int32_t TVersoDataFile::CountRecordsPastTheEnd() {
  CutBackLeftover();
  if (FHeader.RecordLength == 0) return 0;
  const std::int64_t whole = (GetSize() - HeaderSize()) / FHeader.RecordLength;
  if (whole < FHeader.NextEndingRecord || whole >= MaximumNumRecords()) return 0;
  const std::int32_t first = FHeader.NextEndingRecord;
  SetCounter(FHeader.NextEndingRecord, static_cast<std::int32_t>(whole + 1));
  return first;
}

void TVersoDataFile::StoreInterruptedWriteMark(bool StoredHeaderTrusted) {
  if (FMarkStored) return;
  std::uint8_t stored[VersoFileHeaderSize];
  if (StoredHeaderTrusted && FStoredHeaderKnown)
    std::memcpy(stored, FStoredHeader.data(), VersoFileHeaderSize);
  else
    ReadAt(0, stored, VersoFileHeaderSize);
  PutDataHeaderMark(stored, FHeader.UpdateStamp + 1);
  FStoredHeaderKnown = false;
  WriteAt(0, stored, VersoFileHeaderSize);
  KeepStoredHeader(stored);
  FHeader.UpdateStamp++;
  FMarkStored = true;
  SetIndexesPending(true);
  MarkTableWrittenTo();
}

void TVersoDataFile::TakeBackInterruptedWriteMark() {
  if (!FMarkStored) return;
  std::uint8_t stored[VersoFileHeaderSize];
  if (FStoredHeaderKnown)
    std::memcpy(stored, FStoredHeader.data(), VersoFileHeaderSize);
  else
    ReadAt(0, stored, VersoFileHeaderSize);
  PutDataHeaderMark(stored, FHeader.UpdateStamp + 1, false);
  FStoredHeaderKnown = false;
  WriteAt(0, stored, VersoFileHeaderSize);
  KeepStoredHeader(stored);
  FHeader.UpdateStamp++;
  FHeader.IndexesPending = false;
  FMarkStored = false;
}

void TVersoDataFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp++;
  MarkHeaderDirty();
  MarkTableWrittenTo();
}

void TVersoDataFile::ClearHeader() {
  TVersoBufferedFile::ClearHeader();
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.NextEndingRecord = 1;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  MarkHeaderDirty();
}

void TVersoDataFile::CheckHeader() {
  std::vector<TVersoFieldDefinition> fields = FieldDefinitions();
  std::uint16_t code = CheckDataFileConsistency(FHeader, fields, GetSize());
  if (code == VERSO_NONE && (CountedRecordPastTheEnd() || FreeChainStartsAtALiveRecord()))
    code = VERSO_HEADERCORRUPT;
  if (code != 0) RaiseTableError(code);
}

// The next append takes the record the free chain starts at; one that is
// not deleted would be written over, so the append refuses it as damage.
// Found at the open instead, the damage is told and repaired before any
// row is refused (the repair builds the chain again from the records).
bool TVersoDataFile::FreeChainStartsAtALiveRecord() {
  const std::int32_t head = FHeader.NextFreeRecord;
  if (FHeader.IndexesPending || head <= 0 || head >= FHeader.NextEndingRecord) return false;
  if (RecordsInFile() < head) return false;
  std::vector<std::uint8_t> record(FHeader.RecordLength);
  ReadAt(HeaderSize() + std::int64_t{head - 1} * FHeader.RecordLength, record.data(),
         FHeader.RecordLength);
  DecryptBuffer(record.data(), FHeader.RecordLength);
  return GetRecordStatus(record.data()) != VersoRecordDeleted;
}

// Every row takes its ID from the header's counter before it is written,
// so a record a writer put past the end ahead of its header carries an ID
// the stored header has not handed out yet, and zeros carry none. An ID
// the header handed out already belongs to a row that a header counted:
// the end counter went down since, and the next appends would write over
// rows. Records past the end behind the interrupted-write mark are taken
// in by the rebuild that the mark starts.
bool TVersoDataFile::CountedRecordPastTheEnd() {
  if (FHeader.IndexesPending || RecordsInFile() < FHeader.NextEndingRecord) return false;
  std::vector<std::uint8_t> record(FHeader.RecordLength);
  ReadAt(HeaderSize() + std::int64_t{FHeader.NextEndingRecord - 1} * FHeader.RecordLength,
         record.data(), FHeader.RecordLength);
  DecryptBuffer(record.data(), FHeader.RecordLength);
  const std::int32_t id = GetRecordID(record.data());
  return id >= 1 && id <= FHeader.LastRecordID;
}

bool TVersoDataFile::FieldLayoutHolds() const {
  std::int64_t offset = VersoRecordPrefixSize;
  for (const TVersoFieldDefinition& field : FFieldDefinitions) {
    if (field.Offset != offset) return false;
    offset += std::int64_t{field.DataSize} + 1;
  }
  return !FFieldDefinitions.empty() && (offset + 7) / 8 * 8 == FHeader.RecordLength;
}

std::int64_t TVersoDataFile::RecordsInFile() {
  const std::int64_t bytes = GetSize() - HeaderSize();
  return FHeader.RecordLength > 0 && bytes > 0 ? bytes / FHeader.RecordLength : 0;
}

bool TVersoDataFile::CheckForChanges() {
  const std::uint32_t before = FHeader.UpdateStamp;
  if (!ReadUnchangedHeader()) ReadHeader();
  return FHeader.UpdateStamp != before;
}

// Every header write raises the stamp, so stored bytes that still carry the
// stamp held here are the header this file last read or wrote: taken from
// the shared mapping they spare a read on each lock of a lone writer. A
// different stamp (another writer, a file cut short) goes through a read.
bool TVersoDataFile::ReadUnchangedHeader() {
  std::uint8_t buffer[VersoFileHeaderSize];
  if (FHeader.UpdateStamp == 0 || FHeader.IsDirty) return false;
  if (!ReadMappedStart(buffer, VersoFileHeaderSize)) return false;
  if (GetHeaderUpdateStamp(buffer) != FHeader.UpdateStamp) return false;
  FHeader = DecodeDataHeader(buffer);
  FHeader.IsDirty = false;
  FMarkStored = FHeader.IndexesPending;
  KeepStoredHeader(buffer);
  return true;
}

void TVersoDataFile::GetHeader(std::uint8_t* Buffer) const { EncodeDataHeader(FHeader, Buffer); }

// --- Definitions -----------------------------------------------------------------------

void TVersoDataFile::ReadFieldDefinitions() {
  const std::int32_t size = VersoFieldDefinitionSize * FHeader.FieldCount;
  std::vector<std::uint8_t> area(size);
  if (size > 0) ReadAt(VersoFileHeaderSize, area.data(), size);
  DecryptBuffer(area.data(), size);
  // The same count keeps the same objects, and pointers to them stay valid.
  if (FFieldDefinitions.size() != std::size_t{FHeader.FieldCount}) FFieldDefinitions.resize(FHeader.FieldCount);
  for (std::int32_t i = 0; i < FHeader.FieldCount; ++i)
    DecodeFieldDefinition(area.data() + i * VersoFieldDefinitionSize, FFieldDefinitions[i]);
  ApplyFieldSizeRule();
  FFieldsAreDirty = false;
}

// The record code copies DataSize bytes from each field's place: a damaged
// stored size would have it read or write past the record. Type, subtype
// and length fix the size, so the stored one is only kept for verification
// to compare, and never used. A length word that disagrees with a layout
// whose sizes, offsets and record length all agree is itself the damage:
// the field keeps the length the records were written with, as repair
// decides, so that no read copies more than the field was written with
// (the record's padding would otherwise hide a grown last field).
void TVersoDataFile::ApplyFieldSizeRule() {
  FStoredFieldSizes.clear();
  for (auto& field : FFieldDefinitions)
    FStoredFieldSizes.push_back({field.DataSize, field.DataDecimals, field.Length});
  const bool layoutHolds =
      StoredLayoutHolds(FFieldDefinitions, FStoredFieldSizes, FHeader.RecordLength);
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TVersoFieldDefinition& field = FFieldDefinitions[i];
    const std::int32_t laidOut = layoutHolds ? LengthOfSize(field, FStoredFieldSizes[i].DataSize) : 0;
    if (laidOut != 0) field.Length = static_cast<std::uint16_t>(laidOut);
    field.DataSize =
        static_cast<std::uint16_t>(FieldDataSize(field.DataType, field.SubType, field.Length));
    field.DataDecimals = field.Decimals;
  }
}

bool TVersoDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  const std::int32_t size = VersoFieldDefinitionSize * FHeader.FieldCount;
  std::vector<std::uint8_t> area(size, 0);
  for (std::int32_t i = 0; i < FHeader.FieldCount; ++i)
    EncodeFieldDefinition(FFieldDefinitions[i], area.data() + i * VersoFieldDefinitionSize);
  EncryptBuffer(area.data(), size);
  if (size > 0) WriteAt(VersoFileHeaderSize, area.data(), size);
  if (SessionForcesFlush()) Flush();
  FFieldsAreDirty = false;
  return true;
}

// --- Counters ------------------------------------------------------------------------------

void TVersoDataFile::SetCounter(std::int32_t& Counter, std::int32_t Value) {
  if (Counter == Value) return;
  Counter = Value;
  MarkHeaderDirty();
}

// A count that one more or one less would take out of its range was
// damaged on the disk: it must not wrap into a count that looks sound.
void TVersoDataFile::IncRecordCount() {
  if (FHeader.RecordCount < 0 || FHeader.RecordCount == INT32_MAX) RaiseTableError(VERSO_HEADERCORRUPT);
  SetCounter(FHeader.RecordCount, FHeader.RecordCount + 1);
}
void TVersoDataFile::DecRecordCount() {
  if (FHeader.RecordCount <= 0) RaiseTableError(VERSO_HEADERCORRUPT);
  SetCounter(FHeader.RecordCount, FHeader.RecordCount - 1);
}
void TVersoDataFile::SetRecordCount(std::int32_t Value) { SetCounter(FHeader.RecordCount, Value); }
void TVersoDataFile::SetLastRecordID(std::int32_t Value) { SetCounter(FHeader.LastRecordID, Value); }
void TVersoDataFile::SetLastAutoIncID(std::int32_t Value) {
  SetCounter(FHeader.LastAutoIncID, Value);
}
void TVersoDataFile::SetLastBlobSignature(std::int32_t Value) {
  SetCounter(FHeader.LastBlobSignature, Value);
}

std::int32_t TVersoDataFile::GetNextRecordID() {
  FHeader.LastRecordID = NextIDWrap(FHeader.LastRecordID);
  MarkHeaderDirty();
  return FHeader.LastRecordID;
}

std::int32_t TVersoDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextIDWrap(FHeader.LastBlobSignature);
  MarkHeaderDirty();
  return FHeader.LastBlobSignature;
}

std::int32_t TVersoDataFile::GetNextFreeRecordNumber() const {
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TVersoDataFile::SetNextFreeRecordNumber(std::int32_t Value) {
  SetCounter(FHeader.NextFreeRecord, Value);
}

// --- Free-record chain ------------------------------------------------------------------

bool TVersoDataFile::GetRecord(TVersoCursorBase* Cursor, std::int32_t Number,
                               TVersoRecordBuffer*& Record, int ReadAheadDirection, bool ReadAhead) {
  TVersoBuffer* buffer = nullptr;
  Record = nullptr;
  if (!GetBuffer(Cursor, 0, buffer, ReadAheadDirection, ReadAhead, Number)) return false;
  Record = static_cast<TVersoRecordBuffer*>(buffer);
  return true;
}

bool TVersoDataFile::TakeFreeRecord(TVersoCursorBase* Cursor, TVersoRecordBuffer*& Record) {
  const std::int32_t number = GetNextFreeRecordNumber();
  const bool atTheEnd = number == FHeader.NextEndingRecord;
  if (!GetRecord(Cursor, number, Record)) return false;
  std::int32_t next = 0;
  if (!atTheEnd) {
    // The chain must lead only through deleted records; anything else would
    // overwrite a live row.
    next = Record->NextFreeNumber();
    if (Record->Status() != VersoRecordDeleted || next < 0 || next >= FHeader.NextEndingRecord ||
        next == number) {
      PutBuffer(Record);
      Record = nullptr;
      RaiseBufferError();
    }
  }
  SetNextFreeRecordNumber(next);
  Record->SetOriginalNumber(number);
  return true;
}

void TVersoDataFile::FreeRecord(TVersoRecordBuffer* Record, bool CachedUpdates) {
  assert(Record);
  // Freeing a deleted record again would link the chain to itself.
  if (Record->Status() == VersoRecordDeleted) RaiseBufferError();
  Record->SetStatus(VersoRecordDeleted);
  if (CachedUpdates) return;
  const bool chainEmpty = GetNextFreeRecordNumber() == IOBlocksUsed() + 1;
  Record->SetNextFreeNumber(chainEmpty ? 0 : FHeader.NextFreeRecord);
  SetNextFreeRecordNumber(Record->Number());
}

// --- Field definitions ----------------------------------------------------------------------

TVersoFieldDefinition* TVersoDataFile::GetFieldDefinitionByPos(std::int32_t FieldIndex) {
  if (FieldIndex == -1) return &FRecordIDField;
  if (FieldIndex == -2) return &FRecordHashField;
  if (FieldIndex < 1 || FieldIndex > static_cast<std::int32_t>(FFieldDefinitions.size()))
    return nullptr;
  return &FFieldDefinitions[FieldIndex - 1];
}

TVersoFieldDefinition* TVersoDataFile::GetFieldDefinitionByNumber(std::int32_t FieldNum) {
  if (FieldNum == -1 || FieldNum == VersoRecordIDFieldNum) return &FRecordIDField;
  if (FieldNum == -2 || FieldNum == VersoRecordHashFieldNum) return &FRecordHashField;
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (FFieldDefinitions[i].FieldNum == FieldNum) {
      FFieldDefinitions[i].FieldPos = static_cast<std::uint16_t>(i + 1);
      return &FFieldDefinitions[i];
    }
  return nullptr;
}

TVersoFieldDefinition* TVersoDataFile::GetFieldDefinitionByName(const std::string& Name) {
  if (SameUpperCaseName(Name, VersoRecordIDFieldName)) return &FRecordIDField;
  if (SameUpperCaseName(Name, VersoRecordHashFieldName)) return &FRecordHashField;
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameUpperCaseName(FFieldDefinitions[i].FieldName, Name)) {
      FFieldDefinitions[i].FieldPos = static_cast<std::uint16_t>(i + 1);
      return &FFieldDefinitions[i];
    }
  return nullptr;
}

std::uint16_t TVersoDataFile::GetFieldNumber(const std::string& Name) {
  if (SameUpperCaseName(Name, VersoRecordIDFieldName)) return VersoRecordIDFieldNum;
  if (SameUpperCaseName(Name, VersoRecordHashFieldName)) return VersoRecordHashFieldNum;
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameUpperCaseName(FFieldDefinitions[i].FieldName, Name))
      return static_cast<std::uint16_t>(i + 1);
  return 0;
}

void TVersoDataFile::UpdateFieldDefinitionByPos(std::int32_t FieldIndex,
                                                const TVersoFieldDefinition& Definition) {
  TVersoFieldDefinition* field =
      FieldIndex >= 1 ? GetFieldDefinitionByPos(FieldIndex) : nullptr;
  if (!field) RaiseTableError(VERSO_OUTOFRANGE);
  field->FieldNum = Definition.FieldNum;
  field->FieldName = Definition.FieldName;
  field->SubType = Definition.SubType;
  field->Description = Definition.Description;
  field->Required = Definition.Required;
  field->Minimum = Definition.Minimum;
  field->Maximum = Definition.Maximum;
  field->Default = Definition.Default;
  FFieldsAreDirty = true;
}

// --- Repair -----------------------------------------------------------------------------------

namespace {

// Runs the checks of one header over working copies and collects what it
// finds; the fixes are kept only when repairing.
class TDataHeaderRepair {
public:
  // Fixes go to working copies even when only verifying, so that later
  // checks see what a repair would leave; names are compared with the
  // stored ones.
  TDataHeaderRepair(TVersoCursorBase* Cursor, bool VerifyOnly,
                    std::vector<TVersoFieldDefinition> Stored,
                    std::vector<TVersoStoredFieldSize> StoredSizes, std::int32_t RecordLength)
      : FCursor(Cursor), FVerifyOnly(VerifyOnly), FStored(std::move(Stored)),
        FStoredSizes(std::move(StoredSizes)),
        FStoredLayoutHolds(StoredLayoutHolds(FStored, FStoredSizes, RecordLength)) {}

  // Reports the finding; the text gets the repair's ending when repairing.
  void Report(const std::string& Text, const std::string& FixedEnding) {
    FFound = true;
    ++FReports;
    const std::string message = FVerifyOnly ? Text : Text + FixedEnding;
    if (FCursor) FCursor->LogRepairMessage(message);
  }
  bool Repairing() const { return !FVerifyOnly; }
  bool Found() const { return FFound; }

  void CheckField(std::vector<TVersoFieldDefinition>& Fields, std::size_t Index,
                  std::int32_t& RunningOffset);

private:
  void CheckName(std::vector<TVersoFieldDefinition>& Fields, std::size_t Index);
  std::int32_t LaidOutLength(const TVersoFieldDefinition& Field, std::size_t Index) const;
  std::uint16_t StoredLength(const TVersoFieldDefinition& Field, std::size_t Index) const;
  void CheckLength(TVersoFieldDefinition& Field, std::size_t Index, const std::string& Name);
  void CheckStoredSize(std::size_t Index, const std::string& Name);
  void CheckValueText(std::string& Text, const char* Which, std::uint8_t DataType,
                      const std::string& Name);

  TVersoCursorBase* FCursor;
  bool FVerifyOnly;
  bool FFound = false;
  std::size_t FReports = 0;
  std::vector<TVersoFieldDefinition> FStored;
  std::vector<TVersoStoredFieldSize> FStoredSizes;
  bool FStoredLayoutHolds;
};

// The length that gives the field its stored size, 0 when the stored
// layout is not to be trusted or no valid length gives that size.
std::int32_t TDataHeaderRepair::LaidOutLength(const TVersoFieldDefinition& Field,
                                              std::size_t Index) const {
  return FStoredLayoutHolds ? LengthOfSize(Field, FStoredSizes[Index].DataSize) : 0;
}

std::uint16_t TDataHeaderRepair::StoredLength(const TVersoFieldDefinition& Field,
                                              std::size_t Index) const {
  return Index < FStoredSizes.size() ? FStoredSizes[Index].Length : Field.Length;
}

void TDataHeaderRepair::CheckName(std::vector<TVersoFieldDefinition>& Fields, std::size_t Index) {
  TVersoFieldDefinition& field = Fields[Index];
  const std::string name = field.FieldName;
  const std::string n = std::to_string(Index + 1);
  const std::string tail = " in table header";
  if (name.empty()) {
    Report("Invalid field name (blank) for field # " + n + tail, ", error fixed");
    field.FieldName = "Repaired_Fld" + n;
    return;
  }
  if (!ValidFirstCharacter(name)) {
    Report("Invalid field name (first character) for field " + name + tail, ", error fixed");
    field.FieldName = ("_" + field.FieldName).substr(0, VersoMaxNameLength);
  }
  if (name.size() > VersoMaxNameLength) {
    Report("Invalid field name (too long) for field " + name + tail, ", error fixed");
    field.FieldName = field.FieldName.substr(0, VersoMaxNameLength);
  }
  for (std::size_t other = 0; other < FStored.size(); ++other)
    if (other != Index && SameName(FStored[other].FieldName, name)) {
      Report("Invalid field name (duplicate) for field " + name + tail, ", error fixed");
      field.FieldName = (n + field.FieldName).substr(0, VersoMaxNameLength);
      break;
    }
}

void TDataHeaderRepair::CheckLength(TVersoFieldDefinition& Field, std::size_t Index,
                                    const std::string& Name) {
  const std::string text = "Invalid field length for field " + Name + " in table header";
  if (FieldHasLength(Field.DataType)) {
    const std::int32_t limit = MaxFieldLength(Field.DataType, Field.SubType);
    const std::int32_t laidOut = LaidOutLength(Field, Index);
    const std::uint16_t stored = StoredLength(Field, Index);
    if (laidOut != 0 && laidOut != stored) {
      Report(text + " (" + std::to_string(stored) + ")", ", error fixed");
      Field.Length = static_cast<std::uint16_t>(laidOut);
    } else if (Field.Length > limit) {
      Report(text + " (" + std::to_string(Field.Length) + ")", ", error fixed");
      Field.Length = static_cast<std::uint16_t>(limit);
    } else if (Field.Length == 0) {
      Report(text + " (0)", ", error cannot be fixed");
    }
  } else if (Field.Length != 0) {
    Report(text, ", error fixed");
    Field.Length = 0;
  }
}

// The definitions in use already carry the size their type, subtype and
// length give; a stored one that differs is damage on disk, which a repair
// writes over.
void TDataHeaderRepair::CheckStoredSize(std::size_t Index, const std::string& Name) {
  if (Index >= FStoredSizes.size()) return;
  const TVersoStoredFieldSize& stored = FStoredSizes[Index];
  const TVersoFieldDefinition& computed = FStored[Index];
  if (stored.DataSize == computed.DataSize && stored.DataDecimals == computed.DataDecimals) return;
  Report("Invalid field data size for field " + Name + " in table header", ", error fixed");
}

void TDataHeaderRepair::CheckValueText(std::string& Text, const char* Which, std::uint8_t DataType,
                                       const std::string& Name) {
  if (IsValidFieldValueText(DataType, Text)) return;
  Report(std::string("Invalid ") + Which + " value for field " + Name + " in table header",
         ", error fixed");
  Text.clear();
}

void TDataHeaderRepair::CheckField(std::vector<TVersoFieldDefinition>& Fields, std::size_t Index,
                                   std::int32_t& RunningOffset) {
  TVersoFieldDefinition& field = Fields[Index];
  const std::string name = field.FieldName;  // every message names it as stored
  CheckName(Fields, Index);
  const std::string tail = " in table header";
  if (field.DataType == vdtNone)
    Report("Invalid field data type (Unknown) for field " + name + tail,
           ", error cannot be fixed");
  const std::size_t beforeLength = FReports;
  CheckLength(field, Index, name);
  const bool lengthFound = FReports != beforeLength;
  field.DataSize = static_cast<std::uint16_t>(
      FieldDataSize(field.DataType, field.SubType, field.Length));
  field.DataDecimals = field.Decimals;
  CheckValueText(field.Default, "default", field.DataType, name);
  CheckValueText(field.Minimum, "minimum", field.DataType, name);
  CheckValueText(field.Maximum, "maximum", field.DataType, name);
  if (field.Decimals != 0 && field.DataType != vdtBcd) {
    Report("Invalid field decimals for field " + name + tail, ", error fixed");
    field.Decimals = 0;
    field.DataDecimals = 0;
  } else if (!lengthFound) {
    // A damaged length or decimals explains a size that differs from it.
    CheckStoredSize(Index, name);
  }
  if (field.Offset != RunningOffset) {
    Report("Invalid field offset for field " + name + tail, ", error fixed");
    field.Offset = static_cast<std::uint16_t>(RunningOffset);
  }
  if (field.FieldNum != Index + 1) {
    Report("Invalid field number for field " + name + tail, ", error fixed");
    field.FieldNum = static_cast<std::uint16_t>(Index + 1);
  }
  RunningOffset += field.DataSize + 1;
}

}  // namespace

// Records are kept as they were written: mended definitions that would
// read them at other places (other offsets, or a record length the stored
// records do not fill whole) would turn every row into garbage.
bool TVersoDataFile::LaysOutRecordsAnew(const std::vector<TVersoFieldDefinition>& Mended,
                                        std::int32_t MendedRecordLength,
                                        std::int64_t RecordBytes) const {
  if (RecordBytes <= 0) return false;
  for (std::size_t i = 0; i < Mended.size(); ++i)
    if (Mended[i].Offset != FFieldDefinitions[i].Offset) return true;
  if (MendedRecordLength == FHeader.RecordLength) return false;
  return MendedRecordLength <= 0 || RecordBytes % MendedRecordLength != 0;
}

// The place after the last counted definition holds the next one in
// order (its number, a type, a name and the offset that follows on): the
// count was damaged, and what the header takes for records begins with
// definitions. The whole area is deciphered in one piece, as it was
// written.
bool TVersoDataFile::CountLeavesOutADefinition() {
  const std::int64_t counted = std::int64_t{VersoFieldDefinitionSize} * FHeader.FieldCount;
  const std::int64_t size = counted + VersoFieldDefinitionSize;
  if (FHeader.FieldCount >= VersoMaxFieldCount || GetSize() < VersoFileHeaderSize + size)
    return false;
  std::vector<std::uint8_t> area(static_cast<std::size_t>(size));
  ReadAt(VersoFileHeaderSize, area.data(), static_cast<std::int32_t>(size));
  DecryptBuffer(area.data(), static_cast<std::int32_t>(size));
  TVersoFieldDefinition next;
  DecodeFieldDefinition(area.data() + counted, next);
  std::int64_t offset = VersoRecordPrefixSize;
  if (!FFieldDefinitions.empty())
    offset = FFieldDefinitions.back().Offset + std::int64_t{FStoredFieldSizes.back().DataSize} + 1;
  return next.FieldNum == FHeader.FieldCount + 1 && next.DataType != vdtNone &&
         ValidFirstCharacter(next.FieldName) && next.Offset == offset;
}

bool TVersoDataFile::RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) {
  std::vector<TVersoFieldDefinition> fields = FieldDefinitions();
  TDataHeaderRepair repair(Cursor, VerifyOnly, fields, FStoredFieldSizes, FHeader.RecordLength);
  TVersoDataHeader header = FHeader;
  FHeaderRefused = CountLeavesOutADefinition();
  if (FHeaderRefused) {
    repair.Report("Invalid field count of " + std::to_string(header.FieldCount) +
                      " in table header",
                  ", error cannot be fixed");
    return false;
  }
  std::int32_t offset = VersoRecordPrefixSize;
  for (std::size_t i = 0; i < fields.size(); ++i) repair.CheckField(fields, i, offset);

  const std::int32_t recordLength = ::RecordLength(fields);
  if (header.RecordLength != recordLength) {
    repair.Report("Invalid physical record length in table header", ", error fixed");
    header.RecordLength = static_cast<std::uint16_t>(std::min(recordLength, 65535));
  }
  const std::int64_t headerSize = DataHeaderSize(header.FieldCount);
  std::int64_t fileSize = GetSize();
  FHeaderRefused = LaysOutRecordsAnew(fields, recordLength, fileSize - headerSize);
  if (FHeaderRefused) {
    repair.Report("Field definitions do not match the stored records", ", error cannot be fixed");
    return false;
  }
  const std::int64_t remainder =
      fileSize > headerSize && recordLength > 0 ? (fileSize - headerSize) % recordLength : 0;
  if (remainder != 0) {
    repair.Report("Physical records not aligned on even record size boundaries", ", error fixed");
    if (repair.Repairing()) {
      LockFile();
      try {
        Seek(soFromEnd, -remainder);
        Write(nullptr, 0);
      } catch (...) {
        UnlockFile();
        throw;
      }
      UnlockFile();
      if (SessionForcesFlush()) Flush();
      fileSize -= remainder;
    }
  }
  const std::int64_t records =
      fileSize > headerSize && recordLength > 0 ? (fileSize - headerSize) / recordLength : 0;
  if (header.NextEndingRecord != records + 1) {
    repair.Report("Physical record count not correct", ", error fixed");
    header.NextEndingRecord = static_cast<std::int32_t>(records + 1);
  }
  if (header.NextFreeRecord < 0 || header.NextFreeRecord > records) {
    repair.Report("Invalid next free record pointer", ", error fixed");
    header.NextFreeRecord = 0;
  }
  if (!IsValidLocale(header.LocaleID)) {
    // Every key and comparison needs a collation: without one no row can
    // be read in any order. The indexes are rebuilt by the default one.
    repair.Report("Invalid locale ID " + std::to_string(header.LocaleID) + " in table header",
                  ", error fixed and the default collation taken");
    header.LocaleID = 0;
  }
  const auto blobFields = static_cast<std::uint16_t>(std::count_if(
      fields.begin(), fields.end(), [](const auto& f) { return f.DataType == vdtBlob; }));
  if (header.BlobFieldCount != blobFields) {
    repair.Report("Invalid BLOB field count in table header", ", error fixed");
    header.BlobFieldCount = blobFields;
  }
  if (repair.Repairing()) {
    // The record pass of the table repair rebuilds the chain.
    header.VersionNum = VersoCurrentVersion;
    header.NextFreeRecord = 0;
    header.IsDirty = true;
    FHeader = header;
    FStoredFieldSizes.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      FFieldDefinitions[i] = fields[i];
      FStoredFieldSizes.push_back({fields[i].DataSize, fields[i].DataDecimals, fields[i].Length});
    }
    FFieldsAreDirty = true;
  }
  return !repair.Found();
}
