// What the expression functions ask of the table behind a column: its name
// for messages and custom-function arguments, and its full-text search. The
// storage core's cursor implements it; a field token's DataSource points at
// it once the cursor has read the field.
#pragma once

#include <cstdint>
#include <string>

class TVersoExprDataSource {
public:
  virtual ~TVersoExprDataSource() = default;

  // The table name used in messages.
  virtual std::string GetProperTableName() const = 0;
  // True when the field's value holds the words of the search text, split
  // and compared by the table's own full-text settings so that a filter finds
  // what the table's text index would.
  virtual bool TextSearch(std::uint16_t FieldNumber, const std::string& FieldName,
                          std::int32_t FieldSize, const std::uint8_t* FieldValue,
                          std::int32_t SearchTextLength, const char* SearchText) = 0;
  // How often the words of the search text occur in the value.
  virtual std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& FieldName,
                                  std::int32_t ValueLength, const std::uint8_t* FieldValue,
                                  std::int32_t SearchTextLength, const char* SearchText) = 0;
};
