// Upgrading a table written by the previous format version (3.00, version
// byte 5) to the current one. The previous data file:
//   header                127 bytes (below)
//   field definitions     768 bytes each, FieldCount of them
//   records               RecordLength bytes each, numbered from 1
// Header, as far as the upgrade reads it:
//   0 update stamp (4)  4 BLOB block size (4)  8 version (1)
//   9 next free record (4)  13 next ending record (4)
//   17 last record ID, also the last auto-increment value (4)
//   21 record length (2)  23 field count (2)  25 BLOB field count (2)
//   27 last updated (8)  35 description, length byte and 50 characters
//   86 encrypted (1)  87 password (16, scrambled)  103 language id (2)
//   105 sort id (2)  107 user major version (2)  109 user minor version (2)
//   112 last BLOB signature (4)
// Field definition, as far as the upgrade reads it:
//   0 field number (2)  2 name, length byte and 30 characters
//   33 description, length byte and 50 characters  84 type  85 subtype
//   86 length  87 decimals  90 offset of the not-null byte (2)
//   92 required  93 case  94, 145, 196 minimum, maximum and default texts,
//   each a length byte and 50 characters
// A record keeps its first 9 bytes (status, record or next free number,
// record ID); each field is its not-null byte and value as today, except an
// auto-increment field, whose offset points at the value itself. The BLOB
// file is a 512-byte header and the blocks as today.
//
// The new files are built beside the table under a work name: the field
// definitions are checked by creating the work table, the records are
// rebuilt into its data file, the BLOB blocks are copied behind its BLOB
// header. Only then do the previous files go aside under the upgrade
// extensions and the new ones take the table's names; a repair then builds
// the indexes, the free lists and the counts from the records.
//
// Versions before 3.00 and encrypted tables of 3.00 are still refused with
// 12035: their scrambler and their older BLOB layout are not known here.
// The previous index file's definitions are not known either: an upgraded
// table has the record-ID index, and the previous index file stays as the
// upgrade copy for whoever defines the indexes again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/tableops/MaintenanceEvents.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

constexpr std::uint8_t PreviousVersion = 5;
constexpr std::int32_t OldHeaderSize = 127;
constexpr std::int32_t OldFieldSize = 768;
constexpr std::int32_t OldBlobHeaderSize = 512;
constexpr std::uint8_t IntegerType = 6;

bool ReadWholeFile(const std::string& Name, std::vector<std::uint8_t>& Bytes) {
  const TVersoFileHandle file = FileOpenHandle(Name, true, true, false, false);
  if (file == InvalidFileHandle) return false;
  Bytes.clear();
  std::vector<std::uint8_t> block(65536);
  std::int32_t got = 0;
  while ((got = FileReadBuffer(file, block.data(), static_cast<std::int32_t>(block.size()))) > 0)
    Bytes.insert(Bytes.end(), block.begin(), block.begin() + got);
  FileCloseHandle(file);
  return got == 0;
}

bool WriteWholeFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
  const TVersoFileHandle file = FileCreateHandle(Name, false, false);
  if (file == InvalidFileHandle) return false;
  bool written = true;
  for (std::size_t at = 0; at < Bytes.size() && written;) {
    const auto part = static_cast<std::int32_t>(std::min<std::size_t>(Bytes.size() - at, 65536));
    written = FileWriteBuffer(file, Bytes.data() + at, part) == part;
    at += static_cast<std::size_t>(part);
  }
  written = FileFlushBuffers(file) && written;
  FileCloseHandle(file);
  return written;
}

std::string OldText(const std::uint8_t* At, std::size_t Capacity) {
  return GetShortString(At, Capacity + 1).substr(0, Capacity);
}

// The previous data file's header and definitions as the upgrade reads them.
struct TOldTable {
  std::uint8_t Version = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t NextFreeRecord = 0;
  std::int32_t NextEndingRecord = 0;
  std::int32_t LastRecordID = 0;
  std::uint16_t RecordLength = 0;
  std::uint16_t FieldCount = 0;
  double LastUpdated = 0;
  std::string Description;
  bool Encrypted = false;
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastBlobSignature = 0;
  // Per field: the definition (without layout) and its place in an old record.
  std::vector<TVersoFieldDefinition> Fields;
  std::vector<std::uint16_t> OldOffsets;
};

TOldTable ReadOldHeader(const std::uint8_t* H) {
  TOldTable old;
  old.BlobBlockSize = GetInt32LE(H + 4);
  old.Version = H[8];
  old.NextFreeRecord = GetInt32LE(H + 9);
  old.NextEndingRecord = GetInt32LE(H + 13);
  old.LastRecordID = GetInt32LE(H + 17);
  old.RecordLength = GetWordLE(H + 21);
  old.FieldCount = GetWordLE(H + 23);
  old.LastUpdated = GetDoubleLE(H + 27);
  old.Description = OldText(H + 35, 50);
  old.Encrypted = H[86] != 0;
  old.LocaleID = GetWordLE(H + 103) | (std::uint32_t{GetWordLE(H + 105)} << 16);
  old.UserMajorVersion = GetWordLE(H + 107);
  old.UserMinorVersion = GetWordLE(H + 109);
  old.LastBlobSignature = GetInt32LE(H + 112);
  return old;
}

TVersoFieldDefinition ReadOldField(const std::uint8_t* D, std::uint16_t& OldOffset) {
  TVersoFieldDefinition field;
  field.FieldNum = GetWordLE(D);
  field.FieldName = OldText(D + 2, 30);
  field.Description = OldText(D + 33, 50);
  field.DataType = D[84];
  field.SubType = D[85];
  field.Length = D[86];
  field.Decimals = D[87];
  OldOffset = GetWordLE(D + 90);
  field.Required = D[92] != 0;
  field.CharCase = D[93];
  field.Minimum = OldText(D + 94, 50);
  field.Maximum = OldText(D + 145, 50);
  field.Default = OldText(D + 196, 50);
  if (field.DataType == vdtBlob && field.SubType != 0 && field.SubType != 22 &&
      field.SubType != 26)
    field.SubType = 0;
  return field;
}

bool IsAutoInc(const TVersoFieldDefinition& Field) {
  return Field.DataType == IntegerType && Field.SubType == VersoAutoIncSubType;
}

// One upgrade of a closed table; the cursor names it and receives the log.
class TTableUpgrade {
public:
  explicit TTableUpgrade(TVersoCursor& Cursor)
      : C(Cursor), Db(*Cursor.DatabaseManager()), Engine(Db.EngineManager()),
        Name(ProperTableNameOf(Cursor.TableName())), Current(TVersoEngineManager::VersionToStr(
                                                         VersoCurrentVersion)) {}

  // False when the table needed no upgrade.
  bool Run() {
    std::vector<std::uint8_t> data;
    if (!ReadWholeFile(File(Engine.DataExtension()), data))
      C.RaiseError(OSErrorToEngineError());
    if (data.size() < static_cast<std::size_t>(OldHeaderSize)) C.RaiseError(VERSO_HEADERCORRUPT);
    const std::uint8_t version = data[8];
    if (version == VersoCurrentVersion) {
      Log(Name + " is already at the highest table version of " + Current + ", upgrade aborted");
      return false;
    }
    if (version > VersoCurrentVersion) {
      Log(Name + " is already at a higher table version then the current engine version, "
                 "upgrade aborted");
      return false;
    }
    Old = ReadOldHeader(data.data());
    if (version != PreviousVersion || Old.Encrypted) C.RaiseError(VERSO_OLDVERSION);
    Log("Upgrade of table " + Name + " to version " + Current + " started at " +
        DateTimeToStr(Now()));
    ReadOldFields(data);
    WorkName = ProperTableNameOf(Db.GetTempTableName());
    const TScopeFail discardWorkTable(
        [this] {
          if (Db.TableExists(WorkName, false, false)) Db.DeleteTable(WorkName);
        },
        "TTableUpgrade::Run");
    CreateWorkTable();
    WriteDataFile(data);
    WriteBlobFile();
    PutFilesInPlace();
    return true;
  }

private:
  std::string File(const std::string& Extension) const { return Db.Directory() + Name + Extension; }
  std::string WorkFile(const std::string& Extension) const {
    return Db.Directory() + WorkName + Extension;
  }
  void Log(const std::string& Text) const { C.LogRepairMessage(Text); }
  void Step(const std::string& Text, std::uint16_t Percent) const {
    if (C.OnSteppedProgress) C.OnSteppedProgress(Text, Percent);
  }
  void Check(std::int32_t Result) const {
    if (Result < 0) C.RaiseError(static_cast<std::uint16_t>(-Result));
  }

  void ReadOldFields(const std::vector<std::uint8_t>& Data) {
    Step("Upgrading field definitions for " + Name, 0);
    if (Old.FieldCount == 0 || Old.FieldCount > VersoMaxFieldCount ||
        Data.size() < OldHeaderSize + std::size_t{Old.FieldCount} * OldFieldSize)
      C.RaiseError(VERSO_HEADERCORRUPT);
    for (std::uint16_t i = 0; i < Old.FieldCount; ++i) {
      std::uint16_t offset = 0;
      TVersoFieldDefinition field =
          ReadOldField(Data.data() + OldHeaderSize + std::size_t{i} * OldFieldSize, offset);
      RenameReserved(field);
      Old.Fields.push_back(field);
      Old.OldOffsets.push_back(offset);
    }
    Step("Upgrading field definitions for " + Name, 100);
    Log("Field definitions of " + Name + " upgraded to latest table version " + Current);
  }

  void RenameReserved(TVersoFieldDefinition& Field) const {
    for (const char* reserved : {VersoRecordIDFieldName, VersoRecordHashFieldName}) {
      if (UpperCaseName(Field.FieldName) != UpperCaseName(reserved)) continue;
      Log("Field name '" + Field.FieldName + "' is a reserved field name and has been changed to '_" +
          Field.FieldName + "'");
      Field.FieldName = "_" + Field.FieldName;
    }
  }

  // The work table checks the definitions and lays the new files out.
  void CreateWorkTable() {
    TVersoCursor work(&Db);
    work.SetTableName(WorkName);
    work.SetErrorTableName(Name);
    work.Exclusive = true;
    TVersoTableProperties properties;
    properties.LocaleID = Old.LocaleID;
    properties.UserMajorVersion = Old.UserMajorVersion;
    properties.UserMinorVersion = Old.UserMinorVersion;
    properties.Description = Old.Description;
    // A table without BLOB fields may carry any block size in its header.
    if (std::any_of(Old.Fields.begin(), Old.Fields.end(),
                    [](const TVersoFieldDefinition& F) { return F.DataType == vdtBlob; }))
      properties.BlobBlockSize = Old.BlobBlockSize;
    properties.LastAutoIncID = Old.LastRecordID;
    CreateTable(work, properties, true, Old.Fields, 0, TVersoIndexSlots(VersoIndexSlotCount),
                false);
  }

  void WriteDataFile(const std::vector<std::uint8_t>& Data) {
    std::vector<std::uint8_t> file;
    if (!ReadWholeFile(WorkFile(Engine.DataExtension()), file)) C.RaiseError(OSErrorToEngineError());
    TVersoDataHeader header = DecodeDataHeader(file.data());
    std::vector<TVersoFieldDefinition> fields(header.FieldCount);
    for (std::size_t i = 0; i < fields.size(); ++i)
      DecodeFieldDefinition(file.data() + VersoFileHeaderSize + i * VersoFieldDefinitionSize,
                            fields[i]);
    file.resize(static_cast<std::size_t>(DataHeaderSize(header.FieldCount)));
    Step("Upgrading records for " + Name, 0);
    const std::size_t first = OldHeaderSize + std::size_t{Old.FieldCount} * OldFieldSize;
    std::int32_t records = 0;
    for (std::int32_t n = 1; n < Old.NextEndingRecord; ++n) {
      const std::size_t at = first + std::size_t(n - 1) * Old.RecordLength;
      if (Old.RecordLength < 9 || at + Old.RecordLength > Data.size()) break;
      const std::size_t start = file.size();
      file.resize(start + header.RecordLength, 0);
      ConvertRecord(Data.data() + at, fields, header.RecordLength, file.data() + start);
      ++records;
    }
    header.NextFreeRecord = Old.NextFreeRecord;
    header.NextEndingRecord = records + 1;
    header.LastRecordID = Old.LastRecordID;
    header.LastAutoIncID = Old.LastRecordID;
    header.LastBlobSignature = Old.LastBlobSignature;
    header.LastUpdated = Old.LastUpdated;
    EncodeDataHeader(header, file.data());
    if (!WriteWholeFile(WorkFile(Engine.DataExtension()), file)) C.RaiseError(VERSO_WRITEERR);
    Step("Upgrading records for " + Name, 100);
    Log(std::to_string(records) + " records of " + Name + " upgraded to latest table version " +
        Current);
  }

  void ConvertRecord(const std::uint8_t* OldRecord, const std::vector<TVersoFieldDefinition>& Fields,
                     std::int32_t Length, std::uint8_t* Record) const {
    std::copy_n(OldRecord, 9, Record);
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TVersoFieldDefinition& to = Fields[i];
      const std::size_t from = Old.OldOffsets[i];
      const bool autoInc = IsAutoInc(Old.Fields[i]);
      const std::size_t valueAt = autoInc ? from : from + 1;
      if (valueAt + to.DataSize > Old.RecordLength) continue;  // a damaged definition
      Record[to.Offset] = autoInc ? 1 : OldRecord[from];
      std::copy_n(OldRecord + valueAt, to.DataSize, Record + to.Offset + 1);
    }
    // As the record path hashes: BLOB values stay out of it.
    const bool hasBlobs = std::any_of(Fields.begin(), Fields.end(), [](const auto& F) {
      return F.DataType == vdtBlob;
    });
    if (GetRecordStatus(Record) == VersoRecordInUse)
      PutRecordHash(Record, CalculateRecordHash(Record, Length, Fields, hasBlobs));
  }

  // The blocks behind the previous BLOB header go as they are behind the
  // new one.
  void WriteBlobFile() {
    if (!Engine.FileExists(File(Engine.BlobExtension), false, false)) return;
    if (!Engine.FileExists(WorkFile(Engine.BlobExtension), false, false)) return;
    Step("Upgrading BLOB blocks for " + Name, 0);
    std::vector<std::uint8_t> old;
    std::vector<std::uint8_t> file;
    if (!ReadWholeFile(File(Engine.BlobExtension), old) ||
        !ReadWholeFile(WorkFile(Engine.BlobExtension), file))
      C.RaiseError(OSErrorToEngineError());
    const std::int32_t blockSize = RoundToMultipleOf8(Old.BlobBlockSize);
    const std::int32_t blocks =
        old.size() > OldBlobHeaderSize && blockSize > 0
            ? static_cast<std::int32_t>((old.size() - OldBlobHeaderSize) / blockSize)
            : 0;
    TVersoBlobHeader header = DecodeBlobHeader(file.data());
    header.NextFreeBlock = 0;
    header.NextEndingBlock = blocks + 1;
    file.resize(VersoBlobHeaderSize);
    EncodeBlobHeader(header, file.data());
    file.insert(file.end(), old.begin() + OldBlobHeaderSize,
                old.begin() + OldBlobHeaderSize + std::int64_t{blocks} * blockSize);
    if (!WriteWholeFile(WorkFile(Engine.BlobExtension), file)) C.RaiseError(VERSO_WRITEERR);
    Step("Upgrading BLOB blocks for " + Name, 100);
    Log("BLOB header of " + Name + " upgraded to latest table version " + Current);
    Log(std::to_string(blocks) + " BLOB blocks of " + Name + " upgraded to latest table version " +
        Current);
  }

  // The previous files go aside under the upgrade extensions (older copies
  // are replaced), then the new ones take the table's names.
  void PutFilesInPlace() {
    Log("Index definitions of " + Name +
        " could not be carried over, the table is ordered by record ID; the previous index file "
        "is kept as " + Name + Engine.IndexUpgradeExtension);
    const std::pair<std::string, std::string> kinds[] = {
        {Engine.DataExtension(), Engine.DataUpgradeExtension},
        {Engine.IndexExtension, Engine.IndexUpgradeExtension},
        {Engine.BlobExtension, Engine.BlobUpgradeExtension}};
    for (const auto& [extension, upgrade] : kinds) {
      if (!Engine.FileExists(File(extension), false, false)) continue;
      if (Engine.FileExists(File(upgrade), false, false)) Check(Engine.DeleteFile(File(upgrade), false));
      Check(Engine.RenameFile(File(extension), false, File(upgrade)));
    }
    for (const auto& [extension, upgrade] : kinds)
      if (Engine.FileExists(WorkFile(extension), false, false))
        Check(Engine.RenameFile(WorkFile(extension), false, File(extension)));
  }

  TVersoCursor& C;
  TVersoDatabaseManager& Db;
  TVersoEngineManager& Engine;
  const std::string Name;
  const std::string Current;
  TOldTable Old;
  std::string WorkName;
};

}  // namespace

void TCursorTableWork::UpgradeTable(bool SendProgress, bool SendLog) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (FDatabaseManager->InMemory()) RaiseError(VERSO_OLDVERSION);
  bool upgraded = false;
  {
    const TMaintenanceEvents events(Self(), SendProgress, SendLog);
    upgraded = TTableUpgrade(Self()).Run();
  }
  if (!upgraded) return;
  // What the conversion left for the records to say: indexes, free lists
  // and counts.
  RepairTable(false, true, SendProgress, SendLog, false, false);
  if (SendLog)
    LogRepairMessage("Upgrade of table " + ProperTableNameOf(FTableName) + " completed at " +
                     DateTimeToStr(Now()));
}
