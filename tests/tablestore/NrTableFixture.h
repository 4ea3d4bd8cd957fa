// A small table "Punches" for cursor tests, written straight to the disk:
// an integer Nr and a 20-character Name, the records' Nr values given in
// slot order, and a secondary index NrIndex over Nr.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FieldDefinition.h"

namespace nrtable {

using TBytes = std::vector<std::uint8_t>;

inline constexpr std::int32_t PageSize = 1024;
inline constexpr std::uint8_t NrIndexPos = 1;
inline constexpr std::int32_t NrKeySize = 5 + 4;  // the field, then the record ID

// Nr values of the records (record IDs follow the slots); -1 leaves the
// slot free.
inline void WriteDataFile(const std::string& FileName, const std::vector<std::int32_t>& Nrs) {
  const auto fields = enginetest::NrNameFields();
  const std::int32_t length = RecordLength(fields);
  TVersoDataHeader header = NewDataHeader(GetVersoEngineManager().SignatureDigest());
  header.UpdateStamp = 1;
  header.IsDirty = false;
  header.RecordLength = static_cast<std::uint16_t>(length);
  header.FieldCount = static_cast<std::uint16_t>(fields.size());
  header.BlobBlockSize = 512;
  header.IndexPageSize = PageSize;
  header.NextEndingRecord = static_cast<std::int32_t>(Nrs.size()) + 1;
  header.LastRecordID = static_cast<std::int32_t>(Nrs.size());
  TBytes data(VersoFileHeaderSize);
  TBytes definitions(fields.size() * VersoFieldDefinitionSize);
  for (std::size_t i = 0; i < fields.size(); ++i)
    EncodeFieldDefinition(fields[i], definitions.data() + i * VersoFieldDefinitionSize);
  data.insert(data.end(), definitions.begin(), definitions.end());
  std::int32_t inUse = 0;
  for (std::size_t i = 0; i < Nrs.size(); ++i) {
    const auto number = static_cast<std::int32_t>(i + 1);
    TBytes record(static_cast<std::size_t>(length), 0);
    const bool deleted = Nrs[i] < 0;
    if (deleted && header.NextFreeRecord == 0) header.NextFreeRecord = number;
    PutRecordStatus(record.data(), deleted ? VersoRecordDeleted : VersoRecordInUse);
    PutRecordNumber(record.data(), deleted ? 0 : number);
    PutRecordID(record.data(), number);
    if (!deleted) {
      ++inUse;
      record[fields[0].Offset] = 1;
      PutInt32LE(record.data() + fields[0].Offset + 1, Nrs[i]);
    }
    PutRecordHash(record.data(), CalculateRecordHash(record.data(), length, fields, false));
    data.insert(data.end(), record.begin(), record.end());
  }
  header.RecordCount = inUse;
  EncodeDataHeader(header, data.data());
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline TVersoIndexDefinition NrIndex() {
  TVersoIndexDefinition definition;
  definition.IndexName = "NrIndex";
  definition.KeyFieldCount = 1;
  definition.KeyFields[0] = 1;
  definition.KeySize = NrKeySize;
  return definition;
}

// Adds NrIndex to the open table and puts the key of every record in use
// into it.
inline void FillNrIndex(TVersoCursor& Cursor, const std::vector<std::int32_t>& Nrs) {
  TVersoTableManager& table = *Cursor.TableManager();
  table.AddSecondaryIndex(NrIndex());
  TVersoIndexTree tree(table.Index(), NrIndexPos, &Cursor);
  TBytes record(Cursor.RecordSize());
  TBytes key(NrKeySize);
  for (std::int32_t n = 1; n <= static_cast<std::int32_t>(Nrs.size()); ++n) {
    if (Nrs[static_cast<std::size_t>(n - 1)] < 0) continue;
    if (!Cursor.ReadRecordInto(n, record.data())) throw std::runtime_error("record unreadable");
    BuildRecordKey(table, NrIndex(), 0, record.data(), key.data());
    tree.InsertIndexKey(key.data(), n);
  }
}

}  // namespace nrtable
