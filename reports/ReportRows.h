// The report writer's line buffer: one TReportZeile per written line, in
// writing order, with each row's screen height.
//
// The log window keeps tens of thousands of rows and drops the oldest in
// batches, so the store is a vector with a moving front: dropping n rows
// moves the front in one step (the dead prefix is reclaimed once it makes
// up half the vector), and the heights are kept as running totals, so the
// top of any row and the row at any height are found without walking the
// rows. Invariant: FTops[i] is the sum of the heights of the live and dead
// rows before i, FTops has one entry more than FRows, and FHead counts the
// dead rows at the front.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TReportZeile {
  std::int32_t zTyp = 0;
  std::int32_t IdNr = -1;
  std::string Zeilentext;
};

class TReportRowStore {
public:
  using THeightFunc = std::function<int(const TReportZeile&)>;

  int Count() const { return static_cast<int>(FRows.size() - FHead); }
  const TReportZeile& Row(int AIndex) const { return FRows[FHead + static_cast<std::size_t>(AIndex)]; }
  // For rewriting a row's text in place; the caller recalculates the
  // heights when they may have changed.
  TReportZeile& MutableRow(int AIndex) { return FRows[FHead + static_cast<std::size_t>(AIndex)]; }
  bool InRange(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }

  void Append(TReportZeile ARow, int AHeight);
  // Drops up to ACount rows from the front; returns how many went.
  int DropFront(int ACount);
  void Clear();

  int Height(int AIndex) const;
  // Top of row AIndex from the first live row; Count() gives the total.
  std::int64_t RowTop(int AIndex) const;
  std::int64_t TotalHeight() const { return RowTop(Count()); }
  // The row that covers height AY, -1 above the first and Count() below
  // the last.
  int RowAt(std::int64_t AY) const;
  // New heights for every row, after the line heights changed.
  void RecalcHeights(const THeightFunc& AHeight);

private:
  void Compact();

  std::vector<TReportZeile> FRows;
  std::vector<std::int64_t> FTops{0};
  std::size_t FHead = 0;
};
