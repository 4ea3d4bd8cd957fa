// The engine's binary table stream: the records of a table written into
// one memory buffer and loaded back into a table. Cached updates travel the
// same way (mode 1 fills a cache, mode 2 applies its changes).
//
// Layout (little-endian, packed):
//   0    16  MD5 digest of the engine's signature
//   16    8  engine version * 10000 (45000 is written)
//   24    2  field count n, at most 1024
//   26   ..  n field descriptors: data type 1, data size 2 (1 in streams
//            below 40200), decimals 1, name length L 1, name L
//   ..   ..  records up to the end of the buffer
// A record of modes 1 and 2 starts with a prefix: record number 4, record
// ID 4, record hash 16 (not in streams below 41800), status 1. Then, per
// descriptor, a not-null byte and, when it is 1, the value: a BLOB as a
// signed 4-byte length and its bytes, any other type as the descriptor's
// data size in the form the record stores it.
//
// A load reads and checks the whole buffer (every length, every field name,
// every value conversion) before it stores the first record, so that a
// truncated or forged stream raises 11312 and leaves the table as it was.
#include <algorithm>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::int64_t StreamVersionWritten = 45000;
constexpr std::int64_t WideSizeVersion = 40200;
constexpr std::int64_t HashedPrefixVersion = 41800;
constexpr std::uint16_t MaxStreamFields = 1024;
constexpr std::size_t MaxStreamNameLength = 60;

const char* const SignatureError = "Invalid signature in stream data";
const char* const VersionError = "Invalid engine version number in stream data";
const char* const FieldCountError = "Invalid field count in stream data";
const char* const DefinitionsError = "Invalid field definitions in stream data";
const char* const NullByteError = "Invalid NULL byte in stream data";
const char* const DataValueError = "Invalid data value in stream data";
const char* const BlobSizeError = "Invalid BLOB field size in stream data";
const char* const BlobDataError = "Invalid BLOB data value in stream data";

[[noreturn]] void RaiseStreamError(const TVersoCursor& Cursor, const char* Message,
                                   const std::string& FieldName = {}) {
  Cursor.DatabaseManager()->EngineManager().RaiseError(
      VERSO_LOADSTREAMERROR, {}, {}, Cursor.ProperDatabaseName(), Cursor.ProperTableName(),
      FieldName, {}, Message);
}

// Reports progress through the cursor's event, no more often than the
// session's step, and 100 once at the end.
class TStreamProgress {
public:
  TStreamProgress(TVersoCursor& Cursor, bool Enabled)
      : FCursor(Cursor), FEnabled(Enabled && Cursor.OnProgress) {
    const TVersoSessionManager* session = Cursor.SessionManager();
    FStep = session ? std::max<std::int32_t>(session->GetProgressPercent(), 1) : 1;
  }
  void Report(std::int64_t Done, std::int64_t Total) {
    if (!FEnabled || Total <= 0) return;
    const auto percent = static_cast<std::int32_t>(
        std::min<std::int64_t>((Done * 100 + Total / 2) / Total, 100));
    if (percent < FLast + FStep) return;
    Send(percent);
  }
  void Finish() {
    if (FEnabled && !FReported100) Send(100);
  }

private:
  void Send(std::int32_t Percent) {
    FLast = Percent;
    FReported100 = Percent >= 100;
    FCursor.OnProgress(static_cast<std::uint16_t>(Percent));
  }
  TVersoCursor& FCursor;
  bool FEnabled;
  std::int32_t FStep = 1;
  std::int32_t FLast = 0;
  bool FReported100 = false;
};

// --- Saving ----------------------------------------------------------------------------------

class TStreamWriter {
public:
  TStreamWriter(TVersoCursor& Cursor, std::vector<std::uint8_t>& Out, std::uint8_t Mode)
      : FCursor(Cursor), FOut(Out), FMode(Mode), FRecord(Cursor.RecordSize()) {
    // Hidden fields are the engine's own business: no stream carries them.
    const std::int32_t count = Cursor.GetPhysicalFieldCount();
    for (std::int32_t pos = 1; pos <= count; ++pos)
      if (!Field(pos)->Hidden) FPositions.push_back(static_cast<std::uint16_t>(pos));
  }

  void WriteHeader() {
    const std::array<std::uint8_t, MD5DigestSize> digest =
        MD5DigestBytes(FCursor.DatabaseManager()->EngineManager().SignatureDigest());
    Append(digest.data(), digest.size());
    std::uint8_t number[8];
    PutInt64LE(number, StreamVersionWritten);
    Append(number, 8);
    PutWordLE(number, static_cast<std::uint16_t>(FPositions.size()));
    Append(number, 2);
    for (const std::uint16_t pos : FPositions) WriteDescriptor(*Field(pos));
  }

  // The record in FRecord, with the number it has in the table.
  void WriteRecord(std::int32_t Number) {
    std::uint8_t* record = FRecord.data();
    if (FMode != VersoStreamAllRecords) {
      std::uint8_t prefix[4 + 4 + MD5DigestSize + 1];
      PutInt32LE(prefix, Number);
      PutInt32LE(prefix + 4, TVersoCursor::GetRecordID(record));
      PutMD5Digest(prefix + 8, TVersoCursor::GetRecordHash(record));
      prefix[8 + MD5DigestSize] = TVersoCursor::GetRecordStatus(record);
      Append(prefix, sizeof prefix);
    }
    for (const std::uint16_t pos : FPositions) WriteValue(pos, *Field(pos));
  }

  std::uint8_t* Record() { return FRecord.data(); }

private:
  TVersoFieldDefinition* Field(std::int32_t Pos) const {
    return FCursor.GetPhysicalFieldDefinitionByPos(Pos);
  }

  void Append(const void* Bytes, std::size_t Size) {
    const auto* bytes = static_cast<const std::uint8_t*>(Bytes);
    FOut.insert(FOut.end(), bytes, bytes + Size);
  }

  void WriteDescriptor(const TVersoFieldDefinition& Field) {
    const std::string name = Field.FieldName.substr(0, MaxStreamNameLength);
    std::uint8_t bytes[5];
    bytes[0] = Field.DataType;
    PutWordLE(bytes + 1, Field.DataSize);
    bytes[3] = Field.DataDecimals;
    bytes[4] = static_cast<std::uint8_t>(name.size());
    Append(bytes, sizeof bytes);
    Append(name.data(), name.size());
  }

  void WriteValue(std::uint16_t Pos, const TVersoFieldDefinition& Field) {
    std::uint8_t* record = FRecord.data();
    const std::uint8_t notNull = record[Field.Offset] != 0 ? 1 : 0;
    FOut.push_back(notNull);
    if (notNull == 0) return;
    if (Field.DataType != vdtBlob) {
      Append(record + Field.Offset + 1, Field.DataSize);
      return;
    }
    const std::int32_t size = FCursor.OpenBlob(Pos, record, BlobOpenRead, true, true);
    const TScopeExit freeBlob([&] { FCursor.FreeBlob(Pos, record, true, true); },
                              "TVersoCursor::SaveToStream");
    std::uint8_t length[4];
    PutInt32LE(length, size);
    Append(length, 4);
    const std::size_t at = FOut.size();
    FOut.resize(at + static_cast<std::size_t>(size));
    const std::int32_t read = FCursor.GetBlob(Pos, record, true, size, FOut.data() + at, 0);
    if (read != size) FCursor.RaiseError(VERSO_MEMOCORRUPT);
  }

  TVersoCursor& FCursor;
  std::vector<std::uint8_t>& FOut;
  std::uint8_t FMode;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint16_t> FPositions;
};

// --- Reading and checking ---------------------------------------------------------------------

class TStreamReader {
public:
  TStreamReader(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  // The next Count bytes, or nullptr when fewer are left.
  const std::uint8_t* Take(std::size_t Count) {
    if (FSize - FPos < Count) return nullptr;
    const std::uint8_t* at = FData + FPos;
    FPos += Count;
    return at;
  }
  bool AtEnd() const { return FPos == FSize; }
  std::size_t Position() const { return FPos; }

private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// A descriptor of the stream and the table field it fills.
struct TStreamField {
  std::uint8_t DataType = 0;
  std::uint16_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  std::string Name;
  std::uint16_t TargetPos = 0;
  const TVersoFieldDefinition* Target = nullptr;
};

struct TStreamValue {
  const std::uint8_t* Bytes = nullptr;  // nullptr: null
  std::int32_t Length = 0;
};

struct TStreamRecord {
  std::int32_t Number = 0;
  std::int32_t ID = 0;
  bool HasHash = false;
  TMD5Digest Hash{};
  std::uint8_t Status = VersoRecordInUse;
  std::vector<TStreamValue> Values;
};

struct TParsedStream {
  std::int64_t Version = 0;
  std::vector<TStreamField> Fields;
  std::vector<TStreamRecord> Records;
};

// Room for a value on its way from the stream's type to the field's.
std::vector<std::uint8_t> ConversionBuffer(const TStreamField& Field, const std::uint8_t* Bytes) {
  const std::size_t size =
      std::max<std::size_t>({Field.DataSize, Field.Target->DataSize, 64}) + 1;
  std::vector<std::uint8_t> buffer(size, 0);
  std::memcpy(buffer.data(), Bytes, Field.DataSize);
  return buffer;
}

bool NeedsConversion(const TStreamField& Field) {
  return Field.DataType != Field.Target->DataType || Field.DataSize != Field.Target->DataSize;
}

bool ConvertToTarget(const TStreamField& Field, std::vector<std::uint8_t>& Buffer) {
  const TVersoFieldDefinition& target = *Field.Target;
  return ConvertFieldValue(Field.DataType, Field.DataSize, Field.DataDecimals, target.DataType,
                           target.DataSize, target.DataDecimals, Buffer.data(),
                           Buffer.size() - 1);
}

class TStreamParser {
public:
  TStreamParser(TVersoCursor& Cursor, const std::uint8_t* Data, std::size_t Size,
                std::uint8_t Mode)
      : FCursor(Cursor), FReader(Data, Size), FSize(Size), FMode(Mode) {}

  TParsedStream Parse(TStreamProgress& Progress) {
    ReadSignature();
    ReadVersion();
    ReadDescriptors(Progress);
    // Without fields a mode-0 record takes no bytes: whatever follows
    // cannot be records.
    if (FStream.Fields.empty() && FMode == VersoStreamAllRecords && !FReader.AtEnd())
      RaiseStreamError(FCursor, DataValueError);
    while (!FReader.AtEnd()) FStream.Records.push_back(ReadRecord());
    return std::move(FStream);
  }

private:
  void ReadSignature() {
    const std::uint8_t* bytes = FReader.Take(MD5DigestSize);
    if (!bytes) RaiseStreamError(FCursor, SignatureError);
    const TMD5Digest digest = GetMD5Digest(bytes);
    if (digest != FCursor.DatabaseManager()->EngineManager().SignatureDigest() &&
        digest != VersoDefaultSignatureDigest())
      RaiseStreamError(FCursor, SignatureError);
  }

  void ReadVersion() {
    const std::uint8_t* bytes = FReader.Take(8);
    if (!bytes) RaiseStreamError(FCursor, VersionError);
    FStream.Version = GetInt64LE(bytes);
  }

  void ReadDescriptors(TStreamProgress& Progress) {
    const std::uint8_t* count = FReader.Take(2);
    if (!count || GetWordLE(count) > MaxStreamFields) RaiseStreamError(FCursor, FieldCountError);
    const std::uint16_t fields = GetWordLE(count);
    for (std::uint16_t i = 0; i < fields; ++i) {
      FStream.Fields.push_back(ReadDescriptor());
      Progress.Report(static_cast<std::int64_t>(FReader.Position()),
                      static_cast<std::int64_t>(FSize));
    }
  }

  TStreamField ReadDescriptor() {
    const bool wideSize = FStream.Version >= WideSizeVersion;
    const std::uint8_t* type = FReader.Take(1);
    const std::uint8_t* size = type ? FReader.Take(wideSize ? 2 : 1) : nullptr;
    const std::uint8_t* rest = size ? FReader.Take(2) : nullptr;
    const std::uint8_t* name = rest ? FReader.Take(rest[1]) : nullptr;
    if (!name) RaiseStreamError(FCursor, DefinitionsError);
    TStreamField field;
    field.DataType = type[0];
    field.DataSize = wideSize ? GetWordLE(size) : size[0];
    field.DataDecimals = rest[0];
    field.Name.assign(reinterpret_cast<const char*>(name), rest[1]);
    FindTarget(field);
    return field;
  }

  void FindTarget(TStreamField& Field) {
    const std::string wanted = UpperCaseName(Field.Name);
    const std::int32_t count = FCursor.GetPhysicalFieldCount();
    for (std::int32_t pos = 1; pos <= count; ++pos) {
      const TVersoFieldDefinition* field = FCursor.GetPhysicalFieldDefinitionByPos(pos);
      if (UpperCaseName(field->FieldName) != wanted) continue;
      Field.TargetPos = static_cast<std::uint16_t>(pos);
      Field.Target = field;
      return;
    }
    FCursor.DatabaseManager()->EngineManager().RaiseError(
        VERSO_OUTOFRANGE, {}, {}, FCursor.ProperDatabaseName(), FCursor.ProperTableName(),
        Field.Name);
  }

  TStreamRecord ReadRecord() {
    TStreamRecord record;
    if (FMode != VersoStreamAllRecords) ReadPrefix(record);
    // Values of a cached insert deleted again are read and dropped: they
    // need not convert.
    const bool dropped = FMode == VersoStreamChangedRecords && record.Status == VersoRecordDeleted;
    record.Values.reserve(FStream.Fields.size());
    for (const TStreamField& field : FStream.Fields) record.Values.push_back(ReadValue(field, dropped));
    return record;
  }

  void ReadPrefix(TStreamRecord& Record) {
    Record.HasHash = FStream.Version >= HashedPrefixVersion;
    const std::uint8_t* bytes = FReader.Take(4 + 4 + (Record.HasHash ? MD5DigestSize : 0) + 1);
    if (!bytes) RaiseStreamError(FCursor, DataValueError);
    Record.Number = GetInt32LE(bytes);
    Record.ID = GetInt32LE(bytes + 4);
    if (Record.HasHash) Record.Hash = GetMD5Digest(bytes + 8);
    Record.Status = bytes[8 + (Record.HasHash ? MD5DigestSize : 0)];
  }

  TStreamValue ReadValue(const TStreamField& Field, bool Dropped) {
    const std::uint8_t* flag = FReader.Take(1);
    if (!flag) RaiseStreamError(FCursor, NullByteError, Field.Name);
    if (flag[0] == 0) return {};
    const bool streamBlob = Field.DataType == vdtBlob;
    // A BLOB and a fixed-size value are laid out differently: one cannot
    // stand for the other.
    if (streamBlob != (Field.Target->DataType == vdtBlob))
      RaiseStreamError(FCursor, DataValueError, Field.Name);
    return streamBlob ? ReadBlobValue(Field) : ReadFixedValue(Field, Dropped);
  }

  TStreamValue ReadBlobValue(const TStreamField& Field) {
    const std::uint8_t* length = FReader.Take(4);
    if (!length || GetInt32LE(length) < 0) RaiseStreamError(FCursor, BlobSizeError, Field.Name);
    TStreamValue value;
    value.Length = GetInt32LE(length);
    value.Bytes = FReader.Take(static_cast<std::size_t>(value.Length));
    if (!value.Bytes) RaiseStreamError(FCursor, BlobDataError, Field.Name);
    return value;
  }

  TStreamValue ReadFixedValue(const TStreamField& Field, bool Dropped) {
    TStreamValue value;
    value.Length = Field.DataSize;
    value.Bytes = FReader.Take(Field.DataSize);
    if (!value.Bytes) RaiseStreamError(FCursor, DataValueError, Field.Name);
    if (!Dropped && NeedsConversion(Field)) {
      std::vector<std::uint8_t> buffer = ConversionBuffer(Field, value.Bytes);
      if (!ConvertToTarget(Field, buffer)) RaiseStreamError(FCursor, DataValueError, Field.Name);
    }
    return value;
  }

  TVersoCursor& FCursor;
  TStreamReader FReader;
  std::size_t FSize;
  std::uint8_t FMode;
  TParsedStream FStream;
};

// --- Storing ----------------------------------------------------------------------------------

// The cursor's order and record-ID handling as they were before a load.
class TLoadState {
public:
  TLoadState(TVersoCursor& Cursor, std::uint8_t Mode)
      : FCursor(Cursor), FMode(Mode), FIndexPos(Cursor.IndexPos()),
        FRangeInEffect(Cursor.RangeInEffect()), FSuppressRecordIDs(Cursor.SuppressRecordIDs) {
    if (FRangeInEffect) {
      FBeginKey.assign(Cursor.BeginKey(), Cursor.BeginKey() + MaxCursorKeyBuffer);
      FEndKey.assign(Cursor.EndKey(), Cursor.EndKey() + MaxCursorKeyBuffer);
    }
    if (Mode == VersoStreamChangedRecords) Cursor.SetIndexPos(VersoPhysicalOrderPos);
    if (Mode == VersoStreamCopyRecords) Cursor.SuppressRecordIDs = true;
  }
  TLoadState(const TLoadState&) = delete;
  TLoadState& operator=(const TLoadState&) = delete;

  void Restore() {
    FCursor.SuppressRecordIDs = FSuppressRecordIDs;
    if (FMode == VersoStreamChangedRecords && FIndexPos != VersoNoIndexPos) {
      FCursor.SetIndexPos(FIndexPos);
      if (FRangeInEffect) FCursor.SetRange(FBeginKey.data(), FEndKey.data());
    }
    if (FMode != VersoStreamCopyRecords) FCursor.ForceRefresh();
  }

  // On a failure the cursor is put back as far as it goes; the load's own
  // error is what the caller hears.
  void RestoreQuietly() noexcept {
    try {
      Restore();
    } catch (...) {
      // The load's own error goes on; the cursor is put back as far as it went.
      LogCaught(TLogLevel::Warning, "TVersoCursor::LoadFromStream", "Cursor nach dem Laden nicht wiederhergestellt");
      FCursor.SuppressRecordIDs = FSuppressRecordIDs;
    }
  }

private:
  TVersoCursor& FCursor;
  std::uint8_t FMode;
  std::uint8_t FIndexPos;
  bool FRangeInEffect;
  bool FSuppressRecordIDs;
  std::vector<std::uint8_t> FBeginKey;
  std::vector<std::uint8_t> FEndKey;
};

class TStreamLoader {
public:
  TStreamLoader(TVersoCursor& Cursor, const TParsedStream& Stream, std::uint8_t Mode)
      : FCursor(Cursor), FStream(Stream), FMode(Mode), FRecord(Cursor.RecordSize()),
        FOldRecord(Cursor.RecordSize()) {}

  void Store(const TStreamRecord& Record) {
    if (Dropped(Record)) return;
    BuildRecord(Record);
    const TScopeExit release([this] { ReleaseBlobs(); }, "TVersoCursor::LoadFromStream");
    StoreAnswering(Record);
  }

private:
  bool Dropped(const TStreamRecord& Record) const {
    return FMode == VersoStreamChangedRecords && Record.Number == 0 &&
           Record.Status == VersoRecordDeleted;
  }

  bool Deleting(const TStreamRecord& Record) const {
    return FMode == VersoStreamChangedRecords && Record.Status == VersoRecordDeleted;
  }

  std::uint8_t OperationOf(const TStreamRecord& Record) const {
    if (Record.Number == 0) return VersoCacheInsert;
    return Deleting(Record) ? VersoCacheDelete : VersoCacheModify;
  }

  void BuildRecord(const TStreamRecord& Record) {
    std::uint8_t* record = FRecord.data();
    FCursor.InitRecord(record);
    if (!Deleting(Record))
      for (std::size_t i = 0; i < FStream.Fields.size(); ++i)
        PutValue(FStream.Fields[i], Record.Values[i]);
    if (FMode == VersoStreamAllRecords) return;
    if (FMode == VersoStreamCopyRecords) TVersoCursor::PutRecordNo(record, Record.Number);
    TVersoCursor::PutRecordID(record, Record.ID);
    TVersoCursor::PutRecordHash(record,
                                Record.HasHash ? Record.Hash : FCursor.CalcRecordHash(record));
  }

  void PutValue(const TStreamField& Field, const TStreamValue& Value) {
    std::uint8_t* record = FRecord.data();
    if (!Value.Bytes) {
      FCursor.PutPhysicalField(Field.TargetPos, record, nullptr);
      return;
    }
    if (Field.DataType == vdtBlob) {
      FCursor.OpenBlob(Field.TargetPos, record, BlobOpenReadWrite, true, true);
      FCursor.TruncateBlob(Field.TargetPos, record, true, 0);
      // Also an empty value is written: it is a value, not a null.
      FCursor.PutBlob(Field.TargetPos, record, true, Value.Length, Value.Bytes, 0);
      return;
    }
    const TVersoFieldDefinition& target = *Field.Target;
    if (!NeedsConversion(Field)) {
      record[target.Offset] = 1;
      std::memcpy(record + target.Offset + 1, Value.Bytes, target.DataSize);
      return;
    }
    std::vector<std::uint8_t> buffer = ConversionBuffer(Field, Value.Bytes);
    if (!ConvertToTarget(Field, buffer)) RaiseStreamError(FCursor, DataValueError, Field.Name);
    if (target.DataType == vdtString) {
      FCursor.PutPhysicalField(Field.TargetPos, record, buffer.data());
      return;
    }
    record[target.Offset] = 1;
    std::memcpy(record + target.Offset + 1, buffer.data(), target.DataSize);
  }

  // Stores the record; in mode 2 a failure goes to the cursor's cache-error
  // handler, whose answer decides how to go on.
  void StoreAnswering(const TStreamRecord& Record) {
    bool retrying = false;
    for (;;) {
      try {
        StoreOnce(Record);
        return;
      } catch (const EAbort&) {
        // The user's abort is no record failure: the handler is not asked.
        throw;
      } catch (const std::exception& error) {
        // Only a load of changed records asks the cache-error handler.
        if (FMode != VersoStreamChangedRecords) throw;
        const std::uint8_t response = AskHandler(Record, error, retrying);
        if (response == VersoCacheRaise) throw;
        if (response == VersoCacheAbort) Abort();
        if (response != VersoCacheRetry) return;
        retrying = true;
      }
    }
  }

  std::uint8_t AskHandler(const TStreamRecord& Record, const std::exception& Error,
                          bool Retrying) {
    std::fill(FOldRecord.begin(), FOldRecord.end(), 0);
    const auto* engineError = dynamic_cast<const EVersoEngineError*>(&Error);
    const bool changedByOther = engineError && engineError->ErrorCode() == VERSO_KEYORRECDELETED;
    if (changedByOther) FCursor.ForceRefresh();
    if (Record.Number != 0 && (changedByOther || Deleting(Record))) ReadStoredImage(Record.Number);
    std::uint8_t response = VersoCacheRaise;
    FCursor.CacheError(Record.Number, FRecord.data(), FOldRecord.data(), Error, OperationOf(Record),
                       Retrying, response);
    return response;
  }

  void ReadStoredImage(std::int32_t Number) {
    if (Number < 1 || Number > FCursor.TableManager()->GetPhysicalRecordsUsed()) return;
    if (!FCursor.ReadRecordInto(Number, FOldRecord.data()))
      std::fill(FOldRecord.begin(), FOldRecord.end(), 0);
  }

  void StoreOnce(const TStreamRecord& Record) {
    std::uint8_t* record = FRecord.data();
    switch (FMode) {
      case VersoStreamAllRecords:
        FCursor.AppendRecord(record, false, true, false, false, false);
        return;
      case VersoStreamCopyRecords:
        FCursor.AppendRecord(record, false, false, false, false, true);
        return;
      default:
        break;
    }
    if (Record.Number == 0) {
      FCursor.AppendRecord(record, false, true, false, false, false);
    } else if (Deleting(Record)) {
      MakeCurrent(Record.Number);
      FCursor.DeleteRecord(record, false);
    } else {
      ModifyStored(Record);
    }
  }

  // A record that is gone (deleted since, or a number no record has) is a
  // change by another user: the cursor would otherwise stay on the record
  // it stood on before, and an exclusive cursor, which compares no hashes,
  // would write to that one.
  void MakeCurrent(std::int32_t Number) {
    FCursor.SetCurrentRecord(Number);
    const std::uint8_t* current = FCursor.GetCurrentRecordBuffer();
    if (FCursor.PhysicalRecordNumber() != Number || FCursor.IsBOF() || FCursor.IsEOF() ||
        TVersoCursor::GetRecordStatus(current) == VersoRecordDeleted)
      FCursor.RaiseError(VERSO_KEYORRECDELETED);
  }

  // The stored record must still be the one the cache copied (its hash):
  // the edit begins with that check and the record's lock.
  void ModifyStored(const TStreamRecord& Record) {
    MakeCurrent(Record.Number);
    std::fill(FOldRecord.begin(), FOldRecord.end(), 0);
    TVersoCursor::PutRecordHash(FOldRecord.data(), TVersoCursor::GetRecordHash(FRecord.data()));
    const std::uint16_t result = FCursor.GetCurrentRecord(FOldRecord.data(), true);
    if (result != 0) FCursor.RaiseError(VERSO_KEYORRECDELETED);
    KeepFieldsNotCarried();
    const TScopeFail cancel([this] { FCursor.CancelRecord(); }, "TVersoCursor::LoadFromStream");
    FCursor.ModifyRecord(FRecord.data(), true, false, false);
  }

  // Fields the stream does not carry (hidden ones among them) keep what
  // the stored record holds: a change made elsewhere cannot have touched
  // them, and defaults would overwrite them.
  void KeepFieldsNotCarried() {
    const std::int32_t count = FCursor.GetPhysicalFieldCount();
    for (std::int32_t pos = 1; pos <= count; ++pos) {
      if (Carried(pos)) continue;
      const TVersoFieldDefinition& field = *FCursor.GetPhysicalFieldDefinitionByPos(pos);
      std::memcpy(FRecord.data() + field.Offset, FOldRecord.data() + field.Offset,
                  field.DataSize + 1u);
    }
  }

  bool Carried(std::int32_t Pos) const {
    return std::any_of(FStream.Fields.begin(), FStream.Fields.end(),
                       [Pos](const TStreamField& Field) { return Field.TargetPos == Pos; });
  }

  void ReleaseBlobs() noexcept {
    try {
      FCursor.Blobs().ReleaseRecordBlobs(FRecord.data());
    } catch (...) {
      // The record is stored or its error is under way; a buffer left open is freed at close.
      LogCaught(TLogLevel::Warning, "TVersoCursor::LoadFromStream", "BLOB-Puffer nicht freigegeben");
    }
  }

  TVersoCursor& FCursor;
  const TParsedStream& FStream;
  std::uint8_t FMode;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FOldRecord;
};

std::uint8_t KnownMode(std::uint8_t Mode) {
  return Mode <= VersoStreamChangedRecords ? Mode : VersoStreamAllRecords;
}

}  // namespace

std::vector<std::uint8_t> TCursorTableWork::SaveToStream(std::uint8_t Mode, bool SendProgress) {
  if (!FIsOpen) RaiseError(VERSO_OSENOENT);
  Mode = KnownMode(Mode);
  std::vector<std::uint8_t> out;
  TStreamWriter writer(Self(), out, Mode);
  TStreamProgress progress(Self(), SendProgress);
  writer.WriteHeader();
  if (Mode == VersoStreamChangedRecords) {
    const std::int32_t used = FTableManager->GetPhysicalRecordsUsed();
    for (std::int32_t number = 1; number <= used; ++number) {
      if (!ReadRecordInto(number, writer.Record())) RaiseError(VERSO_FILECORRUPT);
      if (GetRecordStatus(writer.Record()) != VersoRecordInUse)
        writer.WriteRecord(GetRecordNo(writer.Record()));
      progress.Report(number, used);
    }
  } else {
    const std::int32_t total = RecordCount();
    std::int32_t done = 0;
    SetToBegin();
    while (GetNextRecord(writer.Record()) == 0) {
      writer.WriteRecord(FCurRecordNumber);
      progress.Report(++done, total);
    }
  }
  progress.Finish();
  return out;
}

void TCursorTableWork::LoadFromStream(const std::uint8_t* SourceBuffer,
                                      std::size_t SourceBufferSize, std::uint8_t Mode,
                                      bool SendProgress, bool /*SendErrors*/) {
  TStreamProgress progress(Self(), SendProgress);
  if (!SourceBuffer || SourceBufferSize < 1) {
    progress.Finish();
    return;
  }
  if (!FIsOpen) RaiseError(VERSO_OSENOENT);
  CheckNotReadOnly();
  Mode = KnownMode(Mode);
  const TParsedStream stream =
      TStreamParser(Self(), SourceBuffer, SourceBufferSize, Mode).Parse(progress);
  if (!stream.Records.empty()) {
    TLoadState state(Self(), Mode);
    TStreamLoader loader(Self(), stream, Mode);
    const auto total = static_cast<std::int64_t>(stream.Records.size());
    {
      const TScopeFail restore([&state] { state.RestoreQuietly(); }, "TVersoCursor::LoadFromStream");
      for (std::int64_t i = 0; i < total; ++i) {
        loader.Store(stream.Records[static_cast<std::size_t>(i)]);
        progress.Report(i + 1, total);
      }
    }
    state.Restore();
  }
  progress.Finish();
}
