// Field definition checks; see FieldChecks.h.
#include "tablestore/cursor/FieldChecks.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"

namespace field_checks {

// Validates a list of field definitions and completes them in place, one field at a time. Each
// field passes the name, number and shape checks in turn, and the shape check also sets the data
// size from which CheckFieldDefinitions then adds up the offsets, so it has to come first. The
// first failed check raises an error and ends the pass, leaving the fields before it already
// trimmed and sized. Names and numbers are compared with the whole list, so a duplicate is
// reported at the earlier of the two fields.
constexpr std::uint8_t TypeBlob = 3;
constexpr std::uint8_t TypeBCD = 8;

void Raise(const TVersoCursor& Cursor, std::uint16_t Code, const std::string& FieldName,
           const std::string& IndexName) {
  Cursor.DatabaseManager()->EngineManager().RaiseError(Code, {}, {}, Cursor.ProperDatabaseName(),
                                                       Cursor.ProperTableName(), FieldName,
                                                       IndexName);
}

bool SameName(const std::string& A, const std::string& B) {
  return TrimmedUpperCaseName(A) == TrimmedUpperCaseName(B);
}

bool IsKnownDataType(std::uint8_t DataType) {
  return (DataType >= 1 && DataType <= 12) || DataType == 15 || DataType == 18;
}

bool IsPseudoField(std::uint16_t FieldNum) {
  return FieldNum == VersoRecordIDFieldNum || FieldNum == VersoRecordHashFieldNum;
}

void CheckFieldName(const TVersoCursor& Cursor, std::vector<TVersoFieldDefinition>& Fields,
                    std::size_t Pos) {
  TVersoFieldDefinition& field = Fields[Pos];
  const std::string trimmed = Trim(field.FieldName);
  if (trimmed.empty() || SameName(trimmed, "RecordID") || SameName(trimmed, "RecordHash") ||
      !IsValidFieldName(trimmed))
    Raise(Cursor, VERSO_INVALIDFIELDNAME, trimmed);
  // Stored back without its outer blanks: " City " becomes "City", and a "CITY" elsewhere in the
  // list then counts as a duplicate.
  field.FieldName = trimmed;
  for (std::size_t other = 0; other < Fields.size(); ++other)
    if (other != Pos && SameName(Fields[other].FieldName, trimmed))
      Raise(Cursor, VERSO_INVALIDFIELDNAME, trimmed);
}

void CheckFieldNumber(const TVersoCursor& Cursor, const std::vector<TVersoFieldDefinition>& Fields,
                      std::size_t Pos) {
  const TVersoFieldDefinition& field = Fields[Pos];
  // Pseudo field numbers may occur more than once in a list; other numbers must be unique.
  if (IsPseudoField(field.FieldNum)) return;
  for (std::size_t other = 0; other < Fields.size(); ++other)
    if (other != Pos && Fields[other].FieldNum == field.FieldNum)
      Raise(Cursor, VERSO_INVALIDFLDTYPE, field.FieldName);
}

void CheckFieldShape(const TVersoCursor& Cursor, TVersoFieldDefinition& Field,
                     bool AllowExpressionFields) {
  if (!IsKnownDataType(Field.DataType)) Raise(Cursor, VERSO_INVALIDFLDTYPE, Field.FieldName);
  if (FieldHasLength(Field.DataType)) {
    if (Field.Length < 1 || Field.Length > MaxFieldLength(Field.DataType, Field.SubType))
      Raise(Cursor, VERSO_INVALIDFLDTYPE, Field.FieldName);
  } else {
    // A length given for a type that has none is dropped rather than refused, so the size computed
    // below does not depend on it.
    Field.Length = 0;
  }
  for (const std::string* text : {&Field.Default, &Field.Minimum, &Field.Maximum})
    if (!IsValidFieldValueText(Field.DataType, *text))
      Raise(Cursor, VERSO_INVALIDVCHKSTRUCT, Field.FieldName);
  // Zero passes for every type; 1 to 9 pass only for blobs, so 6 on another type or 10 on a blob
  // raises the error.
  if (Field.Compression != 0 && (Field.DataType != TypeBlob || Field.Compression > 9))
    Raise(Cursor, VERSO_INVALIDFLDTYPE, Field.FieldName);
  if (Field.ExpressionField && !AllowExpressionFields)
    Raise(Cursor, VERSO_INVALIDFLDTYPE, Field.FieldName);
  if (Field.DataType != TypeBCD) Field.Decimals = 0;
  // Needs the length as settled above and a data type already found to be known.
  Field.DataSize = static_cast<std::uint16_t>(
      FieldDataSize(Field.DataType, Field.SubType, Field.Length));
  Field.DataDecimals = Field.Decimals;
}

}  // namespace field_checks

void CheckFieldDefinitions(const TVersoCursor& Cursor, bool AssignOffsets,
                           bool AllowExpressionFields, std::vector<TVersoFieldDefinition>& Fields) {
  std::int32_t offset = VersoRecordPrefixSize;
  for (std::size_t pos = 0; pos < Fields.size(); ++pos) {
    field_checks::CheckFieldName(Cursor, Fields, pos);
    field_checks::CheckFieldNumber(Cursor, Fields, pos);
    TVersoFieldDefinition& field = Fields[pos];
    field_checks::CheckFieldShape(Cursor, field, AllowExpressionFields);
    // Expression fields take no room in the record, so their offset is left as it was and the
    // running offset does not move.
    if (AssignOffsets && !field.ExpressionField) {
      // The sum runs in 32 bits and is capped when stored, so a field beyond 65535 gets 65535
      // instead of wrapping round to a small offset.
      field.Offset = static_cast<std::uint16_t>(std::min<std::int32_t>(offset, 65535));
      // Each stored field takes one byte more than its data: after a prefix of P bytes, sizes 4
      // and 10 give offsets P and P + 5, and a third field starts at P + 16.
      offset += field.DataSize + 1;
    }
  }
}
