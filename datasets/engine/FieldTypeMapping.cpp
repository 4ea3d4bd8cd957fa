/*
 * Translates field types into the engine's pairs of data type and subtype, and back. The way in is
 * a switch; the way back looks the data type up in a table and lets certain subtypes override the
 * result. Both sides must be changed together, yet they are not exact inverses, since several
 * field types share one pair.
 */
#include "datasets/engine/FieldTypeMapping.h"

#include <array>

TVersoEngineType FieldTypeToEngineType(TFieldType Type) {
  switch (Type) {
    case ftString: case ftWideString: return {1, 0};
    case ftFixedChar: return {1, 31};
    case ftGuid: return {1, 50};
    case ftDate: return {2, 0};
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
    case ftOraClob: return {3, 0};
    case ftMemo: case ftFmtMemo: return {3, 22};
    case ftGraphic: return {3, 26};
    case ftBoolean: return {4, 0};
    case ftSmallint: return {5, 0};
    case ftInteger: return {6, 0};
    case ftAutoInc: return {6, 29};
    case ftFloat: return {7, 0};
    case ftCurrency: return {7, 21};
    case ftBCD: return {8, 0};
    case ftBytes: return {9, 0};
    case ftTime: return {10, 0};
    case ftDateTime: return {11, 0};
    case ftWord: return {12, 0};
    case ftVarBytes: return {15, 0};
    case ftCursor: return {17, 0};
    case ftLargeint: return {18, 0};
    case ftADT: return {20, 0};
    case ftArray: return {21, 0};
    case ftReference: return {22, 0};
    case ftDataSet: return {23, 0};
    default: return {0, 0};
  }
}

TVersoEngineType FunctionTypeToEngineType(TFieldType Type) {
  // For example, ftMemo gives {3, 0} here but {3, 22} through the general mapping.
  if (Type >= ftBlob && Type <= ftTypedBinary) return {3, 0};
  return FieldTypeToEngineType(Type);
}

namespace {

TFieldType BaseFieldType(std::uint8_t DataType) {
  // The index is the data type code, so the order is fixed: entry 7 is ftFloat, matching {7, 0}
  // above. Codes from 24 up give ftUnknown.
  static constexpr std::array<TFieldType, 24> Types = {
      ftUnknown, ftString,   ftDate,    ftBlob,    ftBoolean, ftSmallint, ftInteger, ftFloat,
      ftBCD,     ftBytes,    ftTime,    ftDateTime, ftWord,   ftInteger,  ftUnknown, ftVarBytes,
      ftUnknown, ftUnknown,  ftLargeint, ftLargeint, ftADT,   ftArray,    ftReference, ftDataSet};
  return DataType < Types.size() ? Types[DataType] : ftUnknown;
}

}  // namespace

TFieldType EngineTypeToFieldType(std::uint8_t DataType, std::uint8_t SubType) {
  const TFieldType base = BaseFieldType(DataType);
  if (DataType == 1 && SubType == 31) return ftFixedChar;
  if (DataType == 1 && SubType == 50) return ftGuid;
  if (DataType == 6 && SubType == 29) return ftAutoInc;
  if (DataType == 7 && SubType == 21) return ftCurrency;
  // Within this range 24 becomes ftMemo, 26 ftGraphic and 23 ftBlob. A subtype outside it falls
  // through to the table, which gives ftBlob for {3, 0}.
  if (DataType == 3 && SubType >= 22 && SubType <= 36) {
    if (SubType == 22 || SubType == 24 || SubType == 33) return ftMemo;
    return SubType == 26 ? ftGraphic : ftBlob;
  }
  return base;
}
