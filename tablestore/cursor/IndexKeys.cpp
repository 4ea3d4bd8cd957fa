// Keys of records (see IndexKeys.h).
#include "tablestore/cursor/IndexKeys.h"

#include <cstring>

#include "tablestore/base/KeyEncoding.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// Turns a record's stored bytes into an index key. BuildRecordKey clears the key, lays down one
// marker byte and one fixed-width value for each key field from left to right, and closes a
// non-unique key with the record ID.
constexpr std::int32_t RecordIDKeySize = 4;

bool IsPseudoField(std::uint16_t Number) {
  return Number == VersoRecordIDFieldNum || Number == VersoRecordHashFieldNum;
}

}  // namespace

void BuildRecordKey(TVersoTableManager& Table, const TVersoIndexDefinition& Definition,
                    std::uint32_t LocaleID, const std::uint8_t* Record, std::uint8_t* Key) {
  const std::int32_t keySize = Definition.KeySize;
  std::memset(Key, 0, static_cast<std::size_t>(keySize));
  // A non-unique key keeps its last 4 bytes for the record ID: with a KeySize of 20 the fields may
  // fill 16, and the width check below stops them from running into it.
  const std::int32_t room = Definition.KeyUnique ? keySize : keySize - RecordIDKeySize;
  std::int32_t pos = 0;
  for (std::int32_t i = 0; i < Definition.KeyFieldCount && i < VersoMaxKeyFields; ++i) {
    const std::uint16_t number = Definition.KeyFields[static_cast<std::size_t>(i)];
    // Field number 0 ends the list, even when KeyFieldCount is larger.
    if (number == 0) break;
    const TVersoFieldDefinition* field = Table.GetFieldDefinitionByNumber(number);
    if (!field) Table.Data().RaiseBufferError();
    const bool pseudo = IsPseudoField(number);
    const std::int32_t width = FieldKeySize(field->DataType, field->DataSize);
    if (pos + 1 + width > room) Table.Data().RaiseBufferError();
    Key[pos] = pseudo || Record[field->Offset] != 0 ? 1 : 0;
    // An ordinary field's Offset is its null byte, so the value starts one byte later; a pseudo
    // field's Offset is the value itself.
    FieldValueToKeyBytes(*field, Record + field->Offset + (pseudo ? 0 : 1),
                         Definition.KeyCaseInsensitive, LocaleID, Key + pos + 1);
    pos += 1 + width;
  }
  if (!Definition.KeyUnique && keySize >= RecordIDKeySize)
    IntegerToKeyBytes(GetRecordID(Record), Key + keySize - RecordIDKeySize);
}
