// Creation of competition tables from their layouts, and the initial values
// that the row initialisers set, for the classes' table routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "punch/OwnTableDefinition.h"

struct TWKTableLayout;
class TVersoTable;

// The table properties every competition table is created with.
constexpr std::int32_t WKLocaleId = 0;
constexpr std::uint16_t WKUserMajorVersion = 12;
constexpr std::int32_t WKIndexPageSize = 4096;
constexpr std::int32_t WKBlobBlockSize = 512;

// The layout as the definition the program keeps a table to, told with
// ATexts when a table is made over to it.
TOwnTableDefinition LayoutDefinition(const TWKTableLayout& ALayout, bool Reduced = false,
                                     const TOwnTableTexts& ATexts = {});
// Field and index definitions of the table object replaced by the layout's.
void DefineLayout(TVersoTable& ATable, const TWKTableLayout& ALayout, bool Reduced = false);
// Replaces the table ATablename in AWKVerz by an empty one of the layout
// (exclusive access, so a table that another program holds is refused by
// the engine), with the common properties, encrypted when APassword is not
// empty; opened and closed once when AProbe is true.
void CreateLayoutTable(const TWKTableLayout& ALayout, const std::string& AWKVerz, const std::string& ATablename,
                       bool Reduced = false, const std::string& APassword = {}, bool AProbe = true);

enum TWKInitKind : std::uint8_t { ikNull, ikBool, ikInt, ikFloat, ikDateTime, ikText };

// One initial value of a new row; Repeat and Group as in the layouts.
struct TWKInitDef {
  const char* Name;
  TWKInitKind Kind;
  std::int32_t Value;
  std::uint8_t Repeat;
  std::uint8_t Group;
  const char* Text;
};

// Sets the values in order. A failure is shown as an inconsistent database
// and the row stays as far as it was set.
void ApplyInitValues(TVersoTable& ATable, const TWKInitDef* AValues, std::size_t ACount);
// The same, letting a failure through.
void SetInitValues(TVersoTable& ATable, const TWKInitDef* AValues, std::size_t ACount);

// The per-stage tables in the order a new competition and the repair of a
// stage make them, each with its creator.
struct TWKStageFamily {
  const char* Name;
  void (*Create)(const std::string& AWKVerz, const std::string& ATablename);
};
constexpr std::size_t WKStageFamilyCount = 10;
extern const TWKStageFamily WKStageFamilies[WKStageFamilyCount];

// Copies a table with its rows between folders; a copy the next step relies
// on that did not happen must not pass for success, so it raises.
void CopyTableOrFail(const std::string& AName, const std::string& AFrom, const std::string& ATo);
// TbNr 1 in every row of the table where it is null; nothing for a table
// that does not exist.
void FillTbNr(const std::string& AVerz, const std::string& AName);
