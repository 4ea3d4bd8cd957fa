// Per kind of competition table, its stored columns and indexes. Creators,
// rebuilds and the schema tests read these lists, so no column is spelled
// out in two places. The names are part of the stored format.
//
// A row whose Repeat is above 0 stands for Repeat columns: '#' in its name
// is replaced by the number 1..Repeat. Neighbouring rows with the same
// Repeat and Group are interleaved per number (A1, B1, A2, B2, ...), which
// is how the per-stage column groups are laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DBTypes.h"

// Index compression as the engine numbers it (none, duplicate byte,
// trailing byte, full).
enum TWKIndexCompression : std::uint8_t { wkicNone = 0, wkicFull = 3 };

// A competition has at most this many stages; columns ending in "#" repeat
// once per stage.
inline constexpr std::uint8_t WKStageCount = 6;

// A per-stage column or table name: the prefix with the stage's number.
inline std::string Numbered(const char* APrefix, int ANumber) { return APrefix + std::to_string(ANumber); }

// Only in the full column set of a table that also has a reduced one.
constexpr std::uint8_t wkcFullOnly = 1;

struct TWKColumnDef {
  const char* Name;
  TFieldType Type;
  std::uint16_t Size;
  std::uint8_t Repeat;
  std::uint8_t Group;
  std::uint8_t Flags;
};

struct TWKIndexDef {
  const char* Name;
  const char* Fields;
  TIndexOptions Options;
  TWKIndexCompression Compression;
  std::uint8_t Repeat;
};

struct TWKColumnSpan {
  const TWKColumnDef* Rows;
  std::size_t Count;
};

struct TWKTableLayout {
  const char* Kind;
  // A table may begin with the columns of a head before its own (the chip
  // log numbers its rows ahead of the chip columns).
  TWKColumnSpan Head;
  TWKColumnSpan Columns;
  const TWKIndexDef* Indexes;
  std::size_t IndexCount;
};

// One column or index of a table as stored.
struct TWKColumn {
  std::string Name;
  TFieldType Type;
  int Size;
};
struct TWKIndex {
  std::string Name;
  std::string Fields;
  TIndexOptions Options;
  TWKIndexCompression Compression;
};

std::vector<TWKColumn> ExpandColumns(const TWKTableLayout& Layout, bool Reduced = false);
std::vector<TWKIndex> ExpandIndexes(const TWKTableLayout& Layout);
// Name with its '#' replaced by the number (the name unchanged without one).
std::string NumberedName(const char* Pattern, int Number);

// Visits rows carrying Name, Repeat and Group in stored order: Visit(row,
// number), the number 0 for a row that stands for one column.
template <class TRow, class TVisit>
void ForEachNumbered(const TRow* Rows, std::size_t Count, TVisit Visit) {
  for (std::size_t i = 0; i < Count;) {
    std::size_t end = i + 1;
    if (Rows[i].Repeat)
      while (end < Count && Rows[end].Repeat == Rows[i].Repeat && Rows[end].Group == Rows[i].Group) ++end;
    for (int n = Rows[i].Repeat ? 1 : 0; n <= Rows[i].Repeat; ++n)
      for (std::size_t k = i; k < end; ++k) Visit(Rows[k], n);
    i = end;
  }
}

extern const TWKTableLayout WKCfgLayout;
extern const TWKTableLayout TeilnLayout;
extern const TWKTableLayout TeamLayout;
extern const TWKTableLayout KatLayout;
extern const TWKTableLayout KatAltLayout;
extern const TWKTableLayout BahnenLayout;
extern const TWKTableLayout SpKatLayout;
extern const TWKTableLayout SpPunchLayout;
extern const TWKTableLayout ChipLayout;
extern const TWKTableLayout ChipLogLayout;
extern const TWKTableLayout SIStationLayout;
extern const TWKTableLayout SIPunchLayout;
extern const TWKTableLayout ChipLostLayout;
extern const TWKTableLayout PosBesLayout;
extern const TWKTableLayout PosReservLayout;
extern const TWKTableLayout SpMemoLayout;
extern const TWKTableLayout FinishLogLayout;
extern const TWKTableLayout VoidLegLayout;
extern const TWKTableLayout KatTypLayout;
extern const TWKTableLayout AdressLayout;
extern const TWKTableLayout ClubLayout;
