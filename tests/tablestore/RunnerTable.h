// The table "Punches" of the cursor tests: Nr (the primary key), Chip
// (indexed as "ChipIndex"), Name and, where a test needs one, the
// auto-increment field Auto.
#pragma once

#include <cstdint>
#include <vector>

#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FieldDefinition.h"

namespace runnertable {

inline constexpr std::uint16_t NrField = 1;
inline constexpr std::uint16_t ChipField = 2;
inline constexpr std::uint16_t NameField = 3;
inline constexpr std::uint16_t AutoField = 4;
inline constexpr std::uint8_t ChipIndexPos = 1;

inline std::vector<TVersoFieldDefinition> RunnerFields(bool WithAuto) {
  using enginetest::Field;
  std::vector<TVersoFieldDefinition> fields = {Field(NrField, "Nr", 6), Field(ChipField, "Chip", 6),
                                               Field(NameField, "Name", 1, 20)};
  if (WithAuto) fields.push_back(Field(AutoField, "Auto", 6, 0, 29));  // 29: auto-increment
  return fields;
}

inline TVersoIndexSlots RunnerIndexes(bool UniqueChip = false) {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = NrField;
  slots[1].IndexName = "ChipIndex";
  slots[1].KeyUnique = UniqueChip;
  slots[1].KeyFields[0] = ChipField;
  return slots;
}

}  // namespace runnertable
