// Fixed-width little-endian values in record and value buffers. Every
// engine value is read and written through these, never by casting a
// buffer to a wider type.
#pragma once

#include <cstdint>
#include <cstring>

// Builds the number from the highest byte down, so the result doesn't depend on the machine's byte
// order or on the alignment of src. The bytes 34 12 (hex) with width 2 give 0x12, then 0x1234. The
// width must lie between 0 and 8, and src must hold that many bytes.
inline std::uint64_t GetUIntLE(const void* src, int width) {
  const auto* p = static_cast<const std::uint8_t*>(src);
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Writes the lowest byte first and drops the bits above width bytes without notice.
inline void PutUIntLE(void* dest, std::uint64_t v, int width) {
  auto* p = static_cast<std::uint8_t*>(dest);
  for (int i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v & 0xFF);
}

inline std::int16_t GetInt16LE(const void* src) {
  return static_cast<std::int16_t>(GetUIntLE(src, 2));
}
inline std::uint16_t GetWordLE(const void* src) {
  return static_cast<std::uint16_t>(GetUIntLE(src, 2));
}
inline std::int32_t GetInt32LE(const void* src) {
  return static_cast<std::int32_t>(GetUIntLE(src, 4));
}
inline std::int64_t GetInt64LE(const void* src) {
  return static_cast<std::int64_t>(GetUIntLE(src, 8));
}
// The bit pattern is copied with memcpy because reading an integer's storage through a double
// pointer would break C++ aliasing rules.
inline double GetDoubleLE(const void* src) {
  const std::uint64_t bits = GetUIntLE(src, 8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline void PutInt16LE(void* dest, std::int16_t v) {
  PutUIntLE(dest, static_cast<std::uint16_t>(v), 2);
}
inline void PutWordLE(void* dest, std::uint16_t v) { PutUIntLE(dest, v, 2); }
// Going through the unsigned type of the same width keeps the two's complement pattern, so -1 is
// stored as FF FF FF FF.
inline void PutInt32LE(void* dest, std::int32_t v) {
  PutUIntLE(dest, static_cast<std::uint32_t>(v), 4);
}
inline void PutInt64LE(void* dest, std::int64_t v) {
  PutUIntLE(dest, static_cast<std::uint64_t>(v), 8);
}
inline void PutDoubleLE(void* dest, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutUIntLE(dest, bits, 8);
}
