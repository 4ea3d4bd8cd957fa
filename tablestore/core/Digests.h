// MD5 digests (RFC 1321) as the table engine uses them: the engine
// signature stamped into every file header, the record hash of each
// record, the key made from a table password and the enciphered password
// digest of an encrypted table.
//
// A digest is the standard 16-byte MD5 output. In memory it is held as
// four 32-bit words A, B, C, D, each the little-endian reading of four
// output bytes, so that PutMD5Digest writes the output bytes in their
// standard order (which is also the order in every table file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t MD5DigestSize = 16;

struct TMD5Digest {
  std::uint32_t A = 0;
  std::uint32_t B = 0;
  std::uint32_t C = 0;
  std::uint32_t D = 0;

  friend bool operator==(const TMD5Digest&, const TMD5Digest&) = default;
};

// The digest of the bytes of an 8-bit string (no terminator).
TMD5Digest MD5String(std::string_view Text);
// The digest of a memory range; a Length of 0 gives the digest of nothing.
TMD5Digest MD5Buffer(const void* Buffer, std::size_t Length);

// 32 characters: two upper-case hexadecimal digits per byte, in byte order.
std::string MD5DigestToHex(const TMD5Digest& Digest);
// True when all four words are equal.
bool MD5DigestCompare(const TMD5Digest& Left, const TMD5Digest& Right);
// True for the all-zero digest (the stored digest of an unencrypted table).
bool MD5DigestIsZero(const TMD5Digest& Digest);

// The 16 bytes of a digest in file order, and back.
void PutMD5Digest(void* Dest, const TMD5Digest& Digest);
TMD5Digest GetMD5Digest(const void* Src);
std::array<std::uint8_t, MD5DigestSize> MD5DigestBytes(const TMD5Digest& Digest);

// The engine's built-in signature text (the engine manager's
// DefaultEngineSignature). Its MD5 digest is stamped into every file
// header, backup file and table stream; changing it makes every existing
// table foreign to the engine, so it never changes.
inline constexpr std::string_view VersoDefaultSignature = "StelvarTE1";
