// TVersoBaseDataSet: what both engine datasets share (field definitions
// from the cursor, field values in record images, the active index's key
// fields, record ID and hash).
#include <algorithm>
#include <cstdio>

#include "datasets/dataset/VersoDataSet.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"

// Turns the engine cursor held in FHandle into what a dataset needs: field definitions, field
// values, BLOB access, and the record's ID and hash. ReadFieldDefs rebuilds the definition list
// through AddFieldDesc, while the value and BLOB methods pass a field number and the caller's
// record buffer on to the cursor, so no record data is kept here. The Physical flag, or
// UsesPhysicalFields for the BLOB calls, selects which of the cursor's two field numberings
// applies. TVersoIndexInfo is a copy of the active index's key fields, which GetIsIndexField
// consults without going back to the cursor.
void TVersoIndexInfo::ReadFrom(const TVersoCursor* Cursor) {
  *this = TVersoIndexInfo{};
  // The reset above comes first, so a missing cursor or a result set leaves default values instead
  // of the previous index's.
  if (!Cursor || Cursor->ResultSet) return;
  // Position 255 is read as slot 0; any other position, such as 3, is used as it is.
  const std::uint8_t position = Cursor->IndexPos() == 255 ? 0 : Cursor->IndexPos();
  if (position >= VersoIndexSlotCount) return;
  const TVersoIndexDefinition& index = Cursor->GetIndexDefinition(position);
  CaseInsensitive = index.KeyCaseInsensitive;
  // Capped at the map's capacity, because Contains uses FieldCount as the end of its search.
  FieldCount = std::min<int>(index.KeyFieldCount, static_cast<int>(FieldMap.size()));
  std::copy_n(index.KeyFields.begin(), std::min(index.KeyFields.size(), FieldMap.size()), FieldMap.begin());
  KeySize = index.KeySize;
}

bool TVersoIndexInfo::Contains(int FieldNo) const {
  if (FieldNo <= 0) return false;
  // The search ends at FieldCount, not at the end of the map: with FieldCount 2 and a map of 3, 1,
  // 7, field 7 is not found.
  return std::find(FieldMap.begin(), FieldMap.begin() + FieldCount, FieldNo) != FieldMap.begin() + FieldCount;
}

bool TVersoBaseDataSet::GetIsIndexField(const TField* Field) const {
  return FIndexInfo.Contains(Field->FieldNo());
}

void TVersoBaseDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TVersoBaseDataSet::AddFieldDesc(const TVersoFieldDefinition& Definition) {
  const TFieldType type = EngineTypeToFieldType(Definition.DataType, Definition.SubType);
  if (type == ftUnknown || Definition.Hidden) return;
  int size = 0;
  // Types outside this list and ftBCD keep size 0; for ftBCD the size carries the number of
  // decimals, not a length.
  if (type == ftString || type == ftFixedChar || type == ftBytes || type == ftVarBytes || type == ftGuid)
    size = Definition.Length;
  if (type == ftBCD) size = Definition.Decimals;
  FieldDefs().BeginUpdate();
  // Ends the update even if one of the setters below raises, so BeginUpdate is never left
  // unmatched.
  const TScopeExit endUpdate([this] { FieldDefs().EndUpdate(); }, "TVersoBaseDataSet::AddFieldDesc");
  TFieldDef* def = FieldDefs().AddFieldDef();
  def->SetName(Definition.FieldName);
  def->SetDataType(type);
  def->SetSize(size);
  // The number comes from the definition, not from the place in the list: if field 2 of three is
  // hidden, the two entries keep numbers 1 and 3.
  def->SetFieldNo(Definition.FieldNum);
  def->SetRequired(Definition.Required && type != ftAutoInc);
}

void TVersoBaseDataSet::ReadFieldDefs(bool Physical) {
  // Cleared before the cursor test, so without a cursor the list ends up empty rather than stale.
  ClearFieldDefs();
  if (!FHandle) return;
  const std::int32_t count = Physical ? FHandle->GetPhysicalFieldCount() : FHandle->FieldCount();
  for (std::int32_t number = 1; number <= count; ++number) {
    const auto fieldNo = static_cast<std::uint16_t>(number);
    const TVersoFieldDefinition* definition =
        Physical ? FHandle->GetPhysicalFieldDefinition(fieldNo) : FHandle->GetFieldDefinition(fieldNo);
    // Hidden fields get no field; a table still lists their definitions,
    // so that whoever checks the stored definitions sees every field the
    // records hold.
    if (definition) AddFieldDesc(*definition);
  }
}

bool TVersoBaseDataSet::ReadField(int FieldNo, TRecordBuffer Buffer, void* Dest, bool Physical) const {
  if (!FHandle || !Buffer) return false;
  // Starts as blank, so a value counts as present only once the cursor has said so.
  bool isBlank = true;
  const auto number = static_cast<std::uint16_t>(FieldNo);
  auto* dest = static_cast<std::uint8_t*>(Dest);
  if (Physical)
    FHandle->GetPhysicalField(number, Buffer, dest, isBlank);
  else
    FHandle->GetField(number, Buffer, dest, isBlank);
  return !isBlank;
}

// Needs an open cursor and a record buffer; unlike ReadField, it does not test for them.
void TVersoBaseDataSet::WriteField(int FieldNo, TRecordBuffer Buffer, const void* Value, bool Physical) {
  const auto number = static_cast<std::uint16_t>(FieldNo);
  const auto* value = static_cast<const std::uint8_t*>(Value);
  if (Physical)
    FHandle->PutPhysicalField(number, Buffer, value, false);
  else
    FHandle->PutField(number, Buffer, value, false, false);
}

// Opens, reads and releases the BLOB in one call. The return value is the length, not Data.size():
// Data only ever grows, so reading 40 bytes into a 100-byte Data returns 40 and leaves the size at
// 100.
int TVersoBaseDataSet::ReadWholeBlob(int FieldNo, TRecordBuffer Buffer, TBytes& Data, bool Physical) {
  if (!FHandle || !Buffer) return 0;
  const auto number = static_cast<std::uint16_t>(FieldNo);
  std::int32_t size = FHandle->OpenBlob(number, Buffer, BlobOpenRead, false, Physical);
  // Set up after the open has succeeded, so a failed open releases nothing, while a failing read
  // still does.
  const TScopeExit freeBlob([&] { FHandle->FreeBlob(number, Buffer, false, Physical); },
                            "TVersoBaseDataSet::ReadWholeBlob");
  if (size > 0) {
    if (Data.size() < static_cast<std::size_t>(size)) Data.resize(static_cast<std::size_t>(size));
    size = FHandle->GetBlob(number, Buffer, Physical, size, Data.data(), 0);
  }
  return std::max(size, 0);
}

// Each open needs a matching FreeBlob with the same field and buffer, and UsesPhysicalFields must
// give the same answer for both.
std::int32_t TVersoBaseDataSet::OpenBlob(int FieldNo, TRecordBuffer Buffer, bool ForWriting) {
  const std::uint8_t mode = ForWriting ? BlobOpenReadWrite : BlobOpenRead;
  return FHandle->OpenBlob(static_cast<std::uint16_t>(FieldNo), Buffer, mode, false, UsesPhysicalFields());
}

void TVersoBaseDataSet::FreeBlob(int FieldNo, TRecordBuffer Buffer) {
  FHandle->FreeBlob(static_cast<std::uint16_t>(FieldNo), Buffer, false, UsesPhysicalFields());
}

std::int32_t TVersoBaseDataSet::ReadBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t Offset, void* Dest,
                                         std::int32_t Count) {
  return FHandle->GetBlob(static_cast<std::uint16_t>(FieldNo), Buffer, UsesPhysicalFields(), Count,
                          static_cast<std::uint8_t*>(Dest), Offset);
}

void TVersoBaseDataSet::WriteBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t Offset, const void* Source,
                                  std::int32_t Count) {
  FHandle->PutBlob(static_cast<std::uint16_t>(FieldNo), Buffer, UsesPhysicalFields(), Count,
                   static_cast<const std::uint8_t*>(Source), Offset);
}

void TVersoBaseDataSet::TruncateBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t NewSize) {
  FHandle->TruncateBlob(static_cast<std::uint16_t>(FieldNo), Buffer, UsesPhysicalFields(), NewSize);
}

std::int32_t TVersoBaseDataSet::BlobSize(int FieldNo, TRecordBuffer Buffer) {
  return FHandle ? FHandle->GetBlobSize(static_cast<std::uint16_t>(FieldNo), Buffer, UsesPhysicalFields()) : 0;
}

bool TVersoBaseDataSet::HoldsBlobHandle(int FieldNo, TRecordBuffer Buffer) {
  return FHandle && FHandle->ValidBlobHandle(static_cast<std::uint16_t>(FieldNo), Buffer, UsesPhysicalFields());
}

std::int32_t TVersoBaseDataSet::RecordIDOf(TRecordBuffer Buffer) const {
  return Buffer ? TVersoCursor::GetRecordID(Buffer) : 0;
}

std::string TVersoBaseDataSet::RecordHashOf(TRecordBuffer Buffer) const {
  std::string text;
  if (!Buffer) return text;
  // Room for two hex digits and the terminating zero.
  char digits[3];
  // Each byte gives two uppercase digits, so 0x0A followed by 0xFF adds "0AFF"; a null buffer has
  // already returned empty text.
  for (std::size_t i = 0; i < MD5DigestSize; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", Buffer[VersoRecordHashOffset + i]);
    text += digits;
  }
  return text;
}
