// A flat table from unit number to cached buffer, beside the ordered list
// that owns the buffers: a walk through thousands of uncached records asks
// for each unit whether it is cached, and a probe of a flat array costs a
// fraction of a descent through a balanced tree's scattered nodes.
// Open addressing with linear probing; removal shifts the following
// entries back, so no slot is ever left marked as deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TVersoBuffer;

class TUnitTable {
public:
  TVersoBuffer* Find(std::int32_t Number) const {
    if (FCount == 0) return nullptr;
    for (std::size_t i = Home(Number);; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Buffer) return nullptr;
      if (slot.Number == Number) return slot.Buffer;
    }
  }
  // Starts loading the slot where the search for Number begins.
  void Prefetch(std::int32_t Number) const {
    if (FCount != 0) __builtin_prefetch(&FSlots[Home(Number)]);
  }
  // Number must not be in the table yet.
  void Insert(std::int32_t Number, TVersoBuffer* Buffer);
  void Erase(std::int32_t Number);
  void Clear();
  std::size_t Count() const { return FCount; }

private:
  struct TSlot {
    std::int32_t Number = 0;
    TVersoBuffer* Buffer = nullptr;
  };
  std::size_t Home(std::int32_t Number) const {
    return static_cast<std::size_t>(
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Number)) *
                0x9E3779B97F4A7C15ull) >>
               FShift) &
           FMask;
  }
  void Grow();
  void Place(std::int32_t Number, TVersoBuffer* Buffer);

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  unsigned FShift = 64;
  std::size_t FCount = 0;
};
