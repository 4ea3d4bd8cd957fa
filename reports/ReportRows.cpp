/*
 * Buffers the written lines and answers questions of position by subtracting or searching the
 * height totals. Callers' indexes count from the first live row, and FHead is added to reach the
 * vectors. Append and Compact can move the rows, so a reference from Row or MutableRow must not be
 * kept across them.
 */
#include "reports/ReportRows.h"

#include <algorithm>
#include <cassert>

void TReportRowStore::Append(TReportZeile ARow, int AHeight) {
  FRows.push_back(std::move(ARow));
  FTops.push_back(FTops.back() + AHeight);
}

int TReportRowStore::DropFront(int ACount) {
  const int dropped = std::clamp(ACount, 0, Count());
  for (std::size_t i = FHead; i < FHead + static_cast<std::size_t>(dropped); ++i) {
    // The dead row stays in the vector until Compact, so its text is given up now.
    FRows[i].Zeilentext.clear();
    FRows[i].Zeilentext.shrink_to_fit();
  }
  FHead += static_cast<std::size_t>(dropped);
  // Of 10 rows, dropping 4 only moves the front; a fifth makes 5 * 2 >= 10 and compacts.
  if (FHead * 2 >= FRows.size()) Compact();
  return dropped;
}

void TReportRowStore::Compact() {
  const std::int64_t base = FTops[FHead];
  FRows.erase(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(FHead));
  FTops.erase(FTops.begin(), FTops.begin() + static_cast<std::ptrdiff_t>(FHead));
  for (std::int64_t& top : FTops) top -= base;
  FHead = 0;
  assert(FTops.size() == FRows.size() + 1 && FTops.front() == 0);
}

void TReportRowStore::Clear() {
  FRows.clear();
  FTops.assign(1, 0);
  FHead = 0;
}

int TReportRowStore::Height(int AIndex) const {
  if (!InRange(AIndex)) return 0;
  const std::size_t i = FHead + static_cast<std::size_t>(AIndex);
  return static_cast<int>(FTops[i + 1] - FTops[i]);
}

std::int64_t TReportRowStore::RowTop(int AIndex) const {
  const std::size_t i = FHead + static_cast<std::size_t>(std::clamp(AIndex, 0, Count()));
  return FTops[i] - FTops[FHead];
}

int TReportRowStore::RowAt(std::int64_t AY) const {
  if (AY < 0) return -1;
  const std::int64_t absolute = AY + FTops[FHead];
  const auto first = FTops.begin() + static_cast<std::ptrdiff_t>(FHead);
  // The last row whose top is at or above the height; rows of height 0
  // before it are skipped.
  const auto it = std::upper_bound(first, FTops.end() - 1, absolute);
  // Heights 10, 0, 20 give tops 0, 10, 10: AY 10 finds row 2, AY 30 gives Count().
  const int index = static_cast<int>(it - first) - 1;
  return absolute >= FTops.back() ? Count() : index;
}

void TReportRowStore::RecalcHeights(const THeightFunc& AHeight) {
  // Puts FTops[0] at 0 and keeps dead rows, whose texts are gone, from being measured.
  Compact();
  for (std::size_t i = 0; i < FRows.size(); ++i) FTops[i + 1] = FTops[i] + AHeight(FRows[i]);
}
