// The checks of field definitions that both a new table's fields and a
// cursor's field mapping pass. They live with the cursor because the
// mapping needs them and table creation stands on the cursor anyway.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/expr/EngineDefinitions.h"

class TVersoCursor;

// Per field: name (10038), number, type, length, compression, expression
// field (10000), value texts (10006); then DataSize, DataDecimals and, with
// AssignOffsets, Offset. Raises EVersoEngineError naming the cursor's
// table and database and the field at fault.
void CheckFieldDefinitions(const TVersoCursor& Cursor, bool AssignOffsets,
                           bool AllowExpressionFields, std::vector<TVersoFieldDefinition>& Fields);

namespace field_checks {
// Raises the engine error Code naming the cursor's table and database, and
// the field or index at fault.
[[noreturn]] void Raise(const TVersoCursor& Cursor, std::uint16_t Code,
                        const std::string& FieldName = {}, const std::string& IndexName = {});
// Field and index names compare trimmed and without regard to case.
bool SameName(const std::string& A, const std::string& B);
}  // namespace field_checks
