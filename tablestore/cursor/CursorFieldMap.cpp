// The cursor's field mapping, and nothing else: its own list of field definitions, numbered
// 1 to its field count, with the kinds of fields it holds; the operations
// with Physical in their names answer from the data file's definitions
// through the table manager.
#include <algorithm>
#include <cassert>
#include <string>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/FieldChecks.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// These two numbers are no positions in the cursor's list, so the lookups by field number test for
// them before they try an index.
bool IsPseudoFieldNum(std::uint16_t FieldNum) {
  return FieldNum == VersoRecordIDFieldNum || FieldNum == VersoRecordHashFieldNum;
}

// Never returns, so a lookup can end with this call in place of a return value. The error carries
// the database, the table and the field as the caller named it, by number or by name.
[[noreturn]] void RaiseUnknownField(const TVersoCursor& Cursor, const std::string& Field) {
  Cursor.DatabaseManager()->EngineManager().RaiseError(
      VERSO_OUTOFRANGE, {}, {}, Cursor.ProperDatabaseName(), Cursor.ProperTableName(), Field);
}

}  // namespace

TCursorFieldMap::TCursorFieldMap(TVersoCursor& Cursor) : FCursor(Cursor) {}

// Destroys the definitions, so pointers handed out by the lookups are dead afterwards. The flags
// must be lowered here because BuildFieldDefinitions only ever raises them.
void TCursorFieldMap::Clear() {
  FDefinitions.clear();
  FCount = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
}

// Copies the data file's definitions for positions 1 to FCount, so FCount must be set beforehand;
// after Clear alone it is 0 and the list stays empty. Computed fields keep the offset of the
// copied definition until PlaceExpressionFields runs.
void TCursorFieldMap::BuildFieldDefinitions() {
  const bool serverEngine = FCursor.FDatabaseManager->EngineManager().IsServer;
  const std::string databaseOrigin =
      serverEngine ? FCursor.FDatabaseManager->Name() : FCursor.FDatabaseManager->Directory();
  FDefinitions.clear();
  FDefinitions.reserve(FCount);
  for (std::int32_t i = 1; i <= FCount; ++i) {
    const TVersoFieldDefinition* physical = FCursor.FTableManager->GetFieldDefinitionByPos(i);
    if (!physical) FCursor.RaiseError(VERSO_HEADERCORRUPT);
    // A copy of its own lets the cursor change origins and offsets without touching the table
    // manager's definition, which other code reads through the Physical lookups.
    auto field = std::make_unique<TVersoFieldDefinition>(*physical);
    if (field->DataType == vdtInteger && field->SubType == VersoAutoIncSubType)
      FHasAutoIncFields = true;
    // Any one of the three is enough: a field that is not required but has only a maximum still
    // turns the checks on.
    if (field->Required || !field->Minimum.empty() || !field->Maximum.empty())
      FHasValidityChecks = true;
    if (!field->Default.empty()) FHasDefaultValues = true;
    if (field->ExpressionField) FHasExpressionFields = true;
    // Three cases: a plain table names itself as the origin; a result set without a source table
    // gets only its own field numbers; a result set with one keeps the origin values that came
    // with the copied definition.
    if (!FCursor.ResultSet) {
      field->FieldOrigin =
          (FCursor.FTableName + "." + field->FieldName).substr(0, MaxFieldOriginLength);
      field->OriginFieldNum = field->FieldNum;
      field->FieldDatabaseOrigin = databaseOrigin;
    } else if (!FCursor.SourceTable) {
      field->OriginFieldNum = field->FieldNum;
    }
    FDefinitions.push_back(std::move(field));
  }
}

// Positions count from 1, so position 1 is element 0. Position 0, a negative one or one past the
// end gives nullptr rather than an error; GetFieldDefinitionByPos turns that into one. The list
// keeps ownership of the result.
TVersoFieldDefinition* TCursorFieldMap::FieldDefinition(std::int32_t FieldIndex) const {
  if (FieldIndex < 1 || FieldIndex > static_cast<std::int32_t>(FDefinitions.size())) return nullptr;
  return FDefinitions[static_cast<std::size_t>(FieldIndex - 1)].get();
}

// --- Field mapping
// ----------------------------------------------------------------------------------

void TCursorFieldMap::SetFieldMapping(std::uint16_t NewNumberOfFields,
                                      const TVersoFieldDefinition* NewFieldDefinitions) {
  // Checked before the array is copied, since the copy reads NewNumberOfFields elements through
  // the pointer.
  if (NewNumberOfFields == 0 || NewNumberOfFields > VersoMaxFieldCount || !NewFieldDefinitions)
    FCursor.RaiseError(VERSO_FLDLIMIT);
  // Checks run on this copy, so the caller's array stays as it was and the present mapping
  // survives a refused one.
  std::vector<TVersoFieldDefinition> fields(NewFieldDefinitions,
                                            NewFieldDefinitions + NewNumberOfFields);
  CheckFieldDefinitions(FCursor, false, true, fields);
  // A stored field must lie inside the table's record, or reading it would
  // leave the record buffer.
  const std::int32_t physicalSize = FCursor.GetPhysicalRecordSize();
  // A field takes DataSize + 1 bytes from its offset. With a stored record of 100 bytes, offset 95
  // and size 4 end at exactly 100 and pass, while size 5 would end at 101 and is refused. Computed
  // fields are skipped because their offsets are assigned only later.
  for (const TVersoFieldDefinition& field : fields)
    if (!field.ExpressionField &&
        (field.Offset < VersoRecordPrefixSize || field.Offset + field.DataSize + 1 > physicalSize))
      FCursor.RaiseError(VERSO_INVALIDFLDTYPE);
  FDefinitions.clear();
  FHasExpressionFields = false;
  for (const TVersoFieldDefinition& field : fields) {
    FDefinitions.push_back(std::make_unique<TVersoFieldDefinition>(field));
    if (field.ExpressionField) FHasExpressionFields = true;
  }
  FCount = NewNumberOfFields;
  // Must follow the filling of the list, as it walks the new definitions to set offsets and the
  // record size.
  PlaceExpressionFields();
}

// Works on the list as it stands and adds or removes no field, so the definitions must have been
// built first. Unlike BuildFieldDefinitions it sets the origins without regard to ResultSet.
void TCursorFieldMap::SetDefaultFieldMapping() {
  const std::string databaseOrigin = FCursor.FDatabaseManager->EngineManager().IsServer
                                         ? FCursor.FDatabaseManager->Name()
                                         : FCursor.FDatabaseManager->Directory();
  for (const auto& field : FDefinitions) {
    field->FieldOrigin =
        (FCursor.FTableName + "." + field->FieldName).substr(0, MaxFieldOriginLength);
    field->OriginFieldNum = field->FieldNum;
    field->FieldDatabaseOrigin = databaseOrigin;
  }
  PlaceExpressionFields();
}

// Computed values live behind the stored record, so that reading a record
// into a buffer never overwrites them with bytes of the file.
void TCursorFieldMap::PlaceExpressionFields() {
  // Starting from the stored size keeps FRecordSize from ever falling below it. With 100 stored
  // bytes, computed fields of sizes 4 and 20 get offsets 100 and 105, and the record becomes 126
  // bytes long.
  std::int32_t size = FCursor.GetPhysicalRecordSize();
  for (const auto& field : FDefinitions) {
    if (!field->ExpressionField) continue;
    // Tested in 32 bits before the narrowing to 16: from 65530 a field of size 4 ends at 65535 and
    // fits, but size 5 would give 65536, which the cast would turn into 0.
    if (size + field->DataSize + 1 > 65535) FCursor.RaiseError(VERSO_FLDLIMIT);
    field->Offset = static_cast<std::uint16_t>(size);
    size += field->DataSize + 1;
  }
  FCursor.FRecordSize = static_cast<std::uint16_t>(size);
  // Comes after the new FRecordSize is stored, so that the buffers and the offsets agree again
  // before a record is read.
  FCursor.ResizeRecordBuffers();
  assert(FieldsPlaced(FCursor.GetPhysicalRecordSize()) &&
         "a field outside its place in the record");
}

bool TCursorFieldMap::FieldsPlaced(std::int32_t PhysicalSize) const {
  return std::all_of(FDefinitions.begin(), FDefinitions.end(), [&](const auto& Field) {
    // One past the field's last byte, hence a stored field may end exactly at PhysicalSize, where
    // the first computed field begins.
    const std::int32_t end = Field->Offset + Field->DataSize + 1;
    return Field->ExpressionField ? Field->Offset >= PhysicalSize
                                  : Field->Offset >= VersoRecordPrefixSize && end <= PhysicalSize;
  });
}

// --- Field definitions -------------------------------------------------------------------------

// The two pseudo fields of every table (record ID, record hash) are the
// data file's; the cursor's own list holds only the real fields.
TVersoFieldDefinition* TCursorFieldMap::GetFieldDefinition(std::uint16_t FieldNum) const {
  if (IsPseudoFieldNum(FieldNum)) return GetPhysicalFieldDefinition(FieldNum);
  // While the structure is altered the mapped list is in field-number order.
  return FCursor.AlteringStructure ? GetFieldDefinitionByNumber(FieldNum)
                                   : GetFieldDefinitionByPos(FieldNum);
}

TVersoFieldDefinition* TCursorFieldMap::GetPhysicalFieldDefinition(std::uint16_t FieldNum) const {
  TVersoFieldDefinition* field = nullptr;
  // Without a table the pointer stays null and ends in the same error as an unknown number.
  if (FCursor.FTableManager)
    field = IsPseudoFieldNum(FieldNum) || FCursor.AlteringStructure
                ? FCursor.FTableManager->GetFieldDefinitionByNumber(FieldNum)
                : FCursor.FTableManager->GetFieldDefinitionByPos(FieldNum);
  if (!field) RaiseUnknownField(FCursor, std::to_string(FieldNum));
  return field;
}

TVersoFieldDefinition* TCursorFieldMap::GetFieldDefinitionByPos(std::int32_t FieldIndex) const {
  TVersoFieldDefinition* field = FieldDefinition(FieldIndex);
  if (!field) RaiseUnknownField(FCursor, std::to_string(FieldIndex));
  return field;
}

// Matches the FieldNum stored in each definition, which need not equal its position; the first
// match wins.
TVersoFieldDefinition* TCursorFieldMap::GetFieldDefinitionByNumber(std::uint16_t FieldNum) const {
  for (const auto& field : FDefinitions)
    if (field->FieldNum == FieldNum) return field.get();
  RaiseUnknownField(FCursor, std::to_string(FieldNum));
}

TVersoFieldDefinition* TCursorFieldMap::GetFieldDefinitionByName(
    const std::string& NameOfField) const {
  for (const auto& field : FDefinitions)
    if (SameUpperCaseName(field->FieldName, NameOfField)) return field.get();
  RaiseUnknownField(FCursor, NameOfField);
}

// Compares names just as GetFieldDefinitionByName does, so a caller can ask here first and avoid
// that method's error.
bool TCursorFieldMap::FieldExists(const std::string& NameOfField) const {
  return std::any_of(FDefinitions.begin(), FDefinitions.end(), [&](const auto& field) {
    return SameUpperCaseName(field->FieldName, NameOfField);
  });
}

TVersoFieldDefinition* TCursorFieldMap::GetPhysicalFieldDefinitionForFieldName(
    const std::string& NameOfField) const {
  // An unknown name raises here, so nullptr means the field exists but has no origin number or
  // there is no table. Going through the number finds the stored field even when the mapped name
  // differs from the stored one.
  const TVersoFieldDefinition* field = GetFieldDefinitionByName(NameOfField);
  if (field->OriginFieldNum == 0 || !FCursor.FTableManager) return nullptr;
  return FCursor.FTableManager->GetFieldDefinitionByNumber(field->OriginFieldNum);
}

TVersoFieldDefinition* TCursorFieldMap::GetPhysicalFieldDefinitionByPos(
    std::int32_t FieldIndex) const {
  // Gives nullptr without a table, where GetPhysicalFieldDefinition raises an error, so callers
  // must test the result.
  return FCursor.FTableManager ? FCursor.FTableManager->GetFieldDefinitionByPos(FieldIndex)
                               : nullptr;
}

TVersoFieldDefinition* TCursorFieldMap::GetPhysicalFieldDefinitionByNumber(
    std::uint16_t FieldNum) const {
  return FCursor.FTableManager ? FCursor.FTableManager->GetFieldDefinitionByNumber(FieldNum)
                               : nullptr;
}

TVersoFieldDefinition* TCursorFieldMap::GetPhysicalFieldDefinitionByName(
    const std::string& NameOfField) const {
  return FCursor.FTableManager ? FCursor.FTableManager->GetFieldDefinitionByName(NameOfField)
                               : nullptr;
}

std::uint16_t TCursorFieldMap::GetPhysicalFieldNumber(const std::string& NameOfField) const {
  // Positions start at 1, so the 0 given without a table cannot be taken for one.
  return FCursor.FTableManager ? FCursor.FTableManager->GetFieldNumber(NameOfField) : 0;
}

// Overwrites the definition in place, so pointers to it stay valid. The offset is replaced too,
// while the kind flags and the record size are not worked out again.
void TCursorFieldMap::UpdateFieldDefinitionByPos(std::int32_t FieldIndex,
                                                 const TVersoFieldDefinition& Buffer) {
  *GetFieldDefinitionByPos(FieldIndex) = Buffer;
}

void TCursorFieldMap::UpdatePhysicalFieldDefinitionByPos(std::int32_t FieldIndex,
                                                         const TVersoFieldDefinition& Buffer) {
  if (!FCursor.FTableManager) RaiseUnknownField(FCursor, std::to_string(FieldIndex));
  FCursor.FTableManager->UpdateFieldDefinitionByPos(FieldIndex, Buffer);
}

// --- The cursor's names for its field mapping ----------------------------------------------------

void TCursorTable::SetFieldMapping(std::uint16_t NewNumberOfFields,
                                   const TVersoFieldDefinition* NewFieldDefinitions) {
  // Changes FRecordSize and resizes the record buffers, so fetch data pointers again after the
  // call.
  FFields.SetFieldMapping(NewNumberOfFields, NewFieldDefinitions);
}

void TCursorTable::SetDefaultFieldMapping() { FFields.SetDefaultFieldMapping(); }
