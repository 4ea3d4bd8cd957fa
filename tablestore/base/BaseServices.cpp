// Engine base services; see BaseServices.h.
#include "tablestore/base/BaseServices.h"

#include "platform/rtl/Exceptions.h"

#include <sched.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

std::uint32_t GetTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

void YieldThread() { sched_yield(); }

namespace {

void FillRandom(std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = getrandom(out + done, count - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (done < count) {  // no kernel entropy source: fall back to the library's
    std::random_device device;
    for (; done < count; ++done) out[done] = static_cast<std::uint8_t>(device());
  }
}

}  // namespace

std::string NewGUIDString() {
  std::uint8_t bytes[16];
  FillRandom(bytes, sizeof bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

// Rules: a size above the current one grows the block (a first block is
// allocated) and zeroes the added bytes; a smaller positive size shrinks it
// only when Shrink is set; a size of 0 or below frees it.
void ResizeBuffer(std::int32_t NewSize, std::uint8_t*& Buffer, std::int32_t& CurrentSize,
                  bool Shrink) {
  if (NewSize <= 0) {
    if (CurrentSize > 0 || Buffer != nullptr) {
      std::free(Buffer);
      Buffer = nullptr;
      CurrentSize = 0;
    }
    return;
  }
  if (NewSize == CurrentSize || (NewSize < CurrentSize && !Shrink)) return;
  const std::size_t newBytes = static_cast<std::size_t>(NewSize);
  if (CurrentSize <= 0 || Buffer == nullptr) {
    void* block = std::calloc(newBytes, 1);
    if (block == nullptr) throw EOutOfMemory();
    std::free(Buffer);
    Buffer = static_cast<std::uint8_t*>(block);
  } else {
    void* block = std::realloc(Buffer, newBytes);
    if (block == nullptr) throw EOutOfMemory();
    Buffer = static_cast<std::uint8_t*>(block);
    if (NewSize > CurrentSize)
      std::memset(Buffer + CurrentSize, 0, static_cast<std::size_t>(NewSize - CurrentSize));
  }
  CurrentSize = NewSize;
}

// Computed as the ceiling of Value / |Step| times |Step| in 64 bits, so that
// negative values round toward zero (the next larger multiple) instead of
// skipping a multiple, and no intermediate step overflows.
std::int32_t RoundUpToMultiple(std::int32_t Value, std::int32_t Step) {
  if (Step == 0) throw Exception("RoundUpToMultiple: the step must not be 0");
  const std::int64_t step = Step < 0 ? -static_cast<std::int64_t>(Step) : Step;
  const std::int64_t value = Value;
  std::int64_t quotient = value / step;  // truncates toward zero
  if (value % step != 0 && value > 0) ++quotient;
  const std::int64_t result = quotient * step;
  if (result > std::numeric_limits<std::int32_t>::max())
    throw Exception("RoundUpToMultiple: the result exceeds the 32-bit range");
  return static_cast<std::int32_t>(result);
}

void ScrambleBuffer(std::uint8_t* Buffer, std::size_t Length, std::uint8_t A, std::uint8_t B) {
  for (std::size_t i = 0; i < Length; ++i) {
    const auto down = static_cast<std::uint8_t>(B - i);
    const auto up = static_cast<std::uint8_t>(A + i);
    Buffer[i] = static_cast<std::uint8_t>(Buffer[i] ^ down ^ up);
  }
}
