// The mapping between the dataset framework's field types and the engine's
// data type and subtype codes, both ways.
#pragma once

#include <cstdint>

#include "platform/db/DBTypes.h"

struct TVersoEngineType {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  friend bool operator==(TVersoEngineType, TVersoEngineType) = default;
};

// The engine's code of a field type; {0, 0} for a type the engine lacks.
TVersoEngineType FieldTypeToEngineType(TFieldType Type);
// As above, except that every BLOB-like type (ftBlob to ftTypedBinary)
// becomes the plain BLOB type: the form custom-function declarations use.
TVersoEngineType FunctionTypeToEngineType(TFieldType Type);
// The field type of an engine code (ftWideString and ftFmtMemo come back as
// ftString and ftMemo).
TFieldType EngineTypeToFieldType(std::uint8_t DataType, std::uint8_t SubType);
