// A field definition as a test names it: number, name, engine data type,
// length (strings) and subtype (29 makes an integer an auto-increment).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/format/FileFormats.h"

namespace enginetest {

inline TVersoFieldDefinition Field(std::uint16_t Num, const std::string& Name, std::uint8_t Type,
                                   std::uint16_t Length = 0, std::uint8_t SubType = 0) {
  TVersoFieldDefinition field;
  field.FieldNum = Num;
  field.FieldName = Name;
  field.DataType = Type;
  field.Length = Length;
  field.SubType = SubType;
  return field;
}

// An integer Nr and a 20-character Name, laid out as a table stores them.
inline std::vector<TVersoFieldDefinition> NrNameFields() {
  std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6), Field(2, "Name", 1, 20)};
  AssignFieldLayout(fields);
  return fields;
}

}  // namespace enginetest
