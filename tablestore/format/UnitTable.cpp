#include "tablestore/format/UnitTable.h"

#include <utility>

void TUnitTable::Insert(std::int32_t Number, TVersoBuffer* Buffer) {
  // At most half full: probes stay short.
  if (2 * (FCount + 1) > FSlots.size()) Grow();
  Place(Number, Buffer);
  ++FCount;
}

void TUnitTable::Place(std::int32_t Number, TVersoBuffer* Buffer) {
  std::size_t i = Home(Number);
  while (FSlots[i].Buffer) i = (i + 1) & FMask;
  FSlots[i] = {Number, Buffer};
}

void TUnitTable::Grow() {
  std::vector<TSlot> old = std::move(FSlots);
  const std::size_t size = old.empty() ? 64 : 2 * old.size();
  FSlots.assign(size, TSlot{});
  FMask = size - 1;
  FShift = 64;
  for (std::size_t s = size; s > 1; s >>= 1) --FShift;
  for (const TSlot& slot : old)
    if (slot.Buffer) Place(slot.Number, slot.Buffer);
}

void TUnitTable::Erase(std::int32_t Number) {
  if (FCount == 0) return;
  std::size_t hole = Home(Number);
  while (FSlots[hole].Buffer && FSlots[hole].Number != Number) hole = (hole + 1) & FMask;
  if (!FSlots[hole].Buffer) return;
  // Moves back each following entry whose home does not lie between the
  // hole and its slot, so every entry stays reachable from its home.
  for (std::size_t next = (hole + 1) & FMask; FSlots[next].Buffer; next = (next + 1) & FMask) {
    const std::size_t home = Home(FSlots[next].Number);
    const bool reachable = hole <= next ? (hole < home && home <= next)
                                        : (hole < home || home <= next);
    if (reachable) continue;
    FSlots[hole] = FSlots[next];
    hole = next;
  }
  FSlots[hole] = TSlot{};
  --FCount;
}

void TUnitTable::Clear() {
  FSlots.clear();
  FMask = 0;
  FShift = 64;
  FCount = 0;
}
