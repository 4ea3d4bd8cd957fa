// Keys of records. A record's key in an index is, per key field in order,
// one byte (1 when the field has a value, else 0) and the field's value in
// key form over the field's full key width, also when the field is null (a
// null write has zeroed the stored value, whose key form then stands in).
// A non-unique index ends the key with the record's RecordID as a 4-byte
// integer key, which makes every key of the index distinct. The RecordID
// and record-hash pseudo fields have no null byte in the record and always
// count as present.
#pragma once

#include <cstdint>

class TVersoTableManager;
struct TVersoIndexDefinition;

// Fills Key (Definition.KeySize bytes, zero beyond the fields). A key field
// the table does not define, or fields wider than the key size, raise the
// data file's buffer error.
void BuildRecordKey(TVersoTableManager& Table, const TVersoIndexDefinition& Definition,
                    std::uint32_t LocaleID, const std::uint8_t* Record, std::uint8_t* Key);
