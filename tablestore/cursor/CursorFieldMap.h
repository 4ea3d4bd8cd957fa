// The cursor's field mapping: its own copy of the field definitions,
// numbered 1 to its field count, and what kinds of fields the list holds
// (validity checks, defaults, expression fields, auto-increment fields).
// Opening copies the table's fields; SetFieldMapping replaces the list by
// checked copies of the caller's. Expression fields live behind the stored
// record, each taking its size and a null byte, so that reading a record
// into a buffer never overwrites them. Invariant: every stored field lies
// inside the table's record and every expression field behind it.
// The operations with Physical in their names answer from the data file's
// definitions through the table manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/expr/EngineDefinitions.h"

class TVersoCursor;

class TCursorFieldMap {
public:
  explicit TCursorFieldMap(TVersoCursor& Cursor);
  TCursorFieldMap(const TCursorFieldMap&) = delete;
  TCursorFieldMap& operator=(const TCursorFieldMap&) = delete;

  std::uint16_t FieldCount() const { return FCount; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  const std::vector<std::unique_ptr<TVersoFieldDefinition>>& Definitions() const {
    return FDefinitions;
  }

  // Opening: the count first, then copies of the table's definitions with
  // their origins; Clear forgets everything when the cursor closes.
  void SetFieldCount(std::uint16_t Count) { FCount = Count; }
  void BuildFieldDefinitions();
  void ClearDefinitions() { FDefinitions.clear(); }
  void Clear();

  // 9492 for none or more than 1024; the field checks of table creation,
  // expression fields allowed, offsets kept.
  void SetFieldMapping(std::uint16_t NewNumberOfFields,
                       const TVersoFieldDefinition* NewFieldDefinitions);
  void SetDefaultFieldMapping();
  // Expression fields placed after the record; the cursor's record size
  // and buffers follow.
  void PlaceExpressionFields();

  // nullptr outside 1..FieldCount.
  TVersoFieldDefinition* FieldDefinition(std::int32_t FieldIndex) const;
  // 9985 for an unknown position, number or name.
  TVersoFieldDefinition* GetFieldDefinition(std::uint16_t FieldNum) const;
  TVersoFieldDefinition* GetPhysicalFieldDefinition(std::uint16_t FieldNum) const;
  TVersoFieldDefinition* GetFieldDefinitionByPos(std::int32_t FieldIndex) const;
  TVersoFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum) const;
  TVersoFieldDefinition* GetFieldDefinitionByName(const std::string& NameOfField) const;
  bool FieldExists(const std::string& NameOfField) const;
  TVersoFieldDefinition* GetPhysicalFieldDefinitionForFieldName(
      const std::string& NameOfField) const;
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByPos(std::int32_t FieldIndex) const;
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByNumber(std::uint16_t FieldNum) const;
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& NameOfField) const;
  std::uint16_t GetPhysicalFieldNumber(const std::string& NameOfField) const;
  void UpdateFieldDefinitionByPos(std::int32_t FieldIndex, const TVersoFieldDefinition& Buffer);
  void UpdatePhysicalFieldDefinitionByPos(std::int32_t FieldIndex,
                                          const TVersoFieldDefinition& Buffer);

private:
  // The placement the invariant above states, checked in the sanitizer build.
  bool FieldsPlaced(std::int32_t PhysicalSize) const;

  TVersoCursor& FCursor;
  std::vector<std::unique_ptr<TVersoFieldDefinition>> FDefinitions;
  std::uint16_t FCount = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
};
